// Schemas as data: attributes with their type, mode, descriptions, validators, default and plan
// modifiers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/framework/diagnostics.h"
#include "internal/framework/path.h"
#include "internal/framework/private_data.h"
#include "internal/framework/value/type.h"
#include "internal/framework/value/value.h"

namespace kelvor::framework {

// What an attribute validator sees: the attribute's configuration value (null and unknown too)
// and the whole configuration.
struct ValidatorRequest {
  Path path;
  Value configValue;
  Value config;
};

class Validator {
 public:
  virtual ~Validator() = default;
  virtual std::string description() const = 0;
  virtual std::string markdownDescription() const = 0;
  virtual void validate(const ValidatorRequest& req, Diagnostics& diags) const = 0;
  // Whether the validator can judge values of the type; a schema that puts it on another type is
  // refused, instead of the validator silently passing every value.
  virtual bool accepts(const Type&) const { return true; }
};

// What an attribute plan modifier sees. Whole values are objects of the schema's type (null for a
// missing prior state); the attribute values are those at `path`.
struct PlanModifierRequest {
  Path path;
  Value config;
  Value plan;
  Value state;
  Value configValue;
  Value planValue;
  Value stateValue;
  const PrivateData* privateData = nullptr;
};

struct PlanModifierResponse {
  Value planValue;
  bool requiresReplace = false;
  Diagnostics diagnostics;
};

class PlanModifier {
 public:
  virtual ~PlanModifier() = default;
  virtual std::string description() const = 0;
  virtual std::string markdownDescription() const = 0;
  virtual void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const = 0;
};

// A static default: one fixed known value, planned whenever the configuration leaves the
// attribute null. Built with defaults::staticBool and friends.
class Default {
 public:
  Default(Value value, std::string description, std::string markdownDescription)
      : value_(std::move(value)),
        description_(std::move(description)),
        markdownDescription_(std::move(markdownDescription)) {}
  const Value& value() const { return value_; }
  const std::string& description() const { return description_; }
  const std::string& markdownDescription() const { return markdownDescription_; }

 private:
  Value value_;
  std::string description_;
  std::string markdownDescription_;
};

// Checks a configuration value against what the attribute's field type can hold (a whole number for
// an Int64, at every depth); null and unknown values pass.
using TypeValidation = void (*)(const Value& value, const Path& path, Diagnostics& diags);

struct Attribute {
  Type type = Type::string();
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  // Only in the configuration: planned and stored as null, its configured value reaches the apply.
  bool writeOnly = false;
  std::string description;
  std::string markdownDescription;
  std::vector<std::shared_ptr<const Validator>> validators;
  std::optional<Default> defaultValue;
  std::vector<std::shared_ptr<const PlanModifier>> planModifiers;
  TypeValidation typeValidation = nullptr;
};

enum class NestingMode { Single, List, Set, Map, Group };

// A nested block of attributes. Validation reaches every object; planning applies defaults and plan
// modifiers to single, list and map objects, while a set's objects are planned as Terraform proposes
// them (nothing pairs them with their prior state).
struct NestedBlock {
  NestingMode nesting = NestingMode::List;
  std::map<std::string, Attribute> attributes;
  std::int64_t minItems = 0;
  std::int64_t maxItems = 0;
  std::string description;
  std::string markdownDescription;

  // The type of one block's object.
  Type objectType() const;
  // The type the block has inside its parent's object.
  Type type() const;
};

struct Schema {
  std::map<std::string, Attribute> attributes;
  std::map<std::string, NestedBlock> blocks;
  std::string description;
  std::string markdownDescription;
  std::int64_t version = 0;

  // The object type of values of this schema: one attribute per attribute and per block.
  Type type() const;
  const Attribute* attribute(const std::string& name) const;
};

}  // namespace kelvor::framework
