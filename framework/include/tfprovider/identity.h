// Resource identity: the few attributes that name one remote object, apart from the rest of its state.
// Each identity attribute mirrors the state attribute of the same name, so the framework derives every
// identity it sends from the state it sends with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tfprovider/context.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/value/type.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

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

// `identity` is the saved identity read with the upgrader's prior schema, when it names one;
// `rawJSON` is the saved identity as Terraform stored it. `upgradedIdentity` starts as the null object
// of the current identity schema.
struct UpgradeIdentityRequest {
  Context ctx;
  std::optional<Value> identity;
  std::string rawJSON;
};
struct UpgradeIdentityResponse {
  Value upgradedIdentity;
  Diagnostics diagnostics;
};

struct IdentityUpgrader {
  // The identity schema the prior version was written with; without it the upgrader reads rawJSON.
  std::shared_ptr<const IdentitySchema> priorSchema;
  std::function<void(const UpgradeIdentityRequest&, UpgradeIdentityResponse&)> upgrade;
};

// Implemented by resources whose identity version moved on: one upgrader per prior version, each
// going straight to the current version.
class ResourceWithUpgradeIdentity {
 public:
  virtual ~ResourceWithUpgradeIdentity() = default;
  virtual std::map<std::int64_t, IdentityUpgrader> UpgradeIdentity() = 0;
};

}  // namespace tfprovider
