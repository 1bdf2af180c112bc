// Resource identity: the few attributes that name one remote object, apart from the rest of its state.
// Each identity attribute mirrors the state attribute of the same name, so the framework derives every
// identity it sends from the state it sends with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "internal/framework/diagnostics.h"
#include "internal/framework/value/type.h"
#include "internal/framework/value/value.h"

namespace kelvor::framework {

struct IdentityAttribute {
  Type type = Type::string();
  bool requiredForImport = false;
  bool optionalForImport = false;
  std::string description;
};

struct IdentitySchema {
  std::int64_t version = 0;
  std::map<std::string, IdentityAttribute> attributes;

  Type type() const;
  // The identity of the object `state` describes: its attributes of the identity's names. Unknown
  // where the state is unknown (a plan that creates), null where the state lacks one.
  Value of(const Value& state) const;
};

struct IdentitySchemaRequest {};
struct IdentitySchemaResponse {
  IdentitySchema identitySchema;
  Diagnostics diagnostics;
};

// Implemented by resources whose objects have an identity.
class ResourceWithIdentity {
 public:
  virtual ~ResourceWithIdentity() = default;
  virtual void IdentitySchema(const IdentitySchemaRequest& req, IdentitySchemaResponse& resp) = 0;
};

}  // namespace kelvor::framework
