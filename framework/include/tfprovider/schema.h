// Schemas as data: attributes with their type, mode, descriptions, validators, default and plan
// modifiers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tfprovider/diagnostics.h"
#include "tfprovider/path.h"
#include "tfprovider/private_data.h"
#include "tfprovider/value/type.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

// What an attribute validator sees: the attribute's configuration value (null and unknown too),
// the configuration object that holds it (the whole configuration, or one object of a block or
// nested attribute) and the whole configuration.
struct ValidatorRequest {
  Path path;
  Value configValue;
  Value config;
  Value object;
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
  // The attributes of the same object the validator reads besides its own; a schema whose object
  // lacks one is refused, instead of the rule silently never applying.
  virtual std::vector<std::string> siblings() const { return {}; }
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
  // The prior state's object that holds the attribute: the whole prior state, or the object of a
  // block or nested attribute paired with the planned one; null for a create and a new object.
  Value priorObject;
  // The planned object that holds the attribute, as it stood before any plan modifier ran.
  Value plannedObject;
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

struct NestedAttributes;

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
  // What the field's API mapping reads a missing answer as, when it names a value (model.h); kept
  // here so that a value of another type is refused with the rest of the schema.
  std::optional<Value> apiFallback;
  // Set for an attribute whose value is an object, or a list, set or map of objects, declared
  // attribute by attribute; `type` is then the one nested->type() gives (see nestedAttribute).
  std::shared_ptr<const NestedAttributes> nested;
};

enum class NestingMode { Single, List, Set, Map, Group };

// A set's objects have no identity that pairs them with the objects of the prior state, so plan
// modifiers are refused inside them (a schema error) and defaults and unknown marking go by the
// object as Terraform proposes it: Terraform copies every configured value into its proposal.
struct NestedAttributes {
  NestingMode nesting = NestingMode::Single;  // Single, List, Set or Map
  std::map<std::string, Attribute> attributes;

  Type objectType() const;
  Type type() const;
};

// `attribute` (modes, description, validators, default, plan modifiers) holding objects of
// `attributes`; its type follows from them.
Attribute nestedAttribute(NestingMode nesting, std::map<std::string, Attribute> attributes,
                          Attribute attribute = {});

// A nested block of attributes and blocks.
struct NestedBlock {
  NestingMode nesting = NestingMode::List;
  std::map<std::string, Attribute> attributes;
  std::map<std::string, NestedBlock> blocks;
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
  // Where a model declares two fields under one name (schemaOf fills it in): the maps above keep
  // one of them, so the schema is refused when its type loads.
  std::vector<Path> repeatedNames;

  // The object type of values of this schema: one attribute per attribute and per block.
  Type type() const;
  const Attribute* attribute(const std::string& name) const;
};

// The blocks of a nested attribute's objects: there are none.
const std::map<std::string, NestedBlock>& noBlocks();

// Calls `visit` with every known object of a nested attribute's or block's value and its path: the
// one object, each list element at its index, each set element at the set's path (a path has no
// step for a set element), each map entry at its key.
void forEachObject(NestingMode nesting, const Value& value, const Path& path,
                   const std::function<void(const Value& object, const Path& at)>& visit);

// The nested attribute's or block's value with `change` made to each of its known objects.
Value withEachObject(NestingMode nesting, const Value& value,
                     const std::function<Value(const Value&)>& change);

}  // namespace tfprovider
