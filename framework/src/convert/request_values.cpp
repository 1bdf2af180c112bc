#include "convert/request_values.h"

#include "server/server.h"
#include "tfprovider/value/json_codec.h"
#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider::convert {

namespace {

struct RoleTexts {
  const char* convertSummary;
  // How the conversion error's detail names the value.
  const char* noun;
};

// Indexed by Role.
constexpr RoleTexts kRoleTexts[] = {
    {"Unable to Convert Configuration", "configuration"},
    {"Unable to Convert Prior State", "prior state"},
    {"Unable to Convert Proposed New State", "proposed new state"},
    {"Unable to Convert Planned State", "planned state"},
    {"Unable to Convert Current State", "current state"},
};

void addConversionError(Role role, const std::string& error, Diagnostics& diags) {
  const RoleTexts& texts = kRoleTexts[static_cast<int>(role)];
  diags.addError(texts.convertSummary,
                 std::string("An unexpected error was encountered when converting the ") + texts.noun +
                     " from the protocol type. This is always an issue in the provider framework or in "
                     "Terraform and should be reported to the provider developers.\n\n" +
                     error);
}

// The path of the first unknown value inside `v`, if there is one.
std::optional<Path> firstUnknown(const Value& v, const Path& path) {
  if (v.isUnknown()) return path;
  if (!v.isKnown()) return std::nullopt;
  switch (v.type().kind()) {
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple:
      for (std::size_t i = 0; i < v.elements().size(); ++i)
        if (auto p = firstUnknown(v.elements()[i], path.index(static_cast<std::int64_t>(i)))) return p;
      return std::nullopt;
    case Type::Kind::Map:
    case Type::Kind::Object: {
      const bool object = v.type().kind() == Type::Kind::Object;
      for (const auto& [k, e] : v.entries())
        if (auto p = firstUnknown(e, object ? path.attribute(k) : path.key(k))) return p;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

constexpr const char* kUnknownDetail =
    " is unknown. A saved state never holds unknown values, so the state was edited "
    "or corrupted. Restore a good copy of the state, or remove the resource from it "
    "and import it again.";

}  // namespace

Value RequestDecoder::value(const std::optional<DynamicValue>& dv, Role role) {
  const Type type = schema_.type();
  if (!dv || (dv->msgpack.empty() && dv->json.empty())) return Value::null(type);
  Value v;
  std::string error;
  const bool ok = !dv->msgpack.empty() ? decodeMsgpack(dv->msgpack, type, v, error)
                                       : decodeJSON(dv->json, type, JSONDecodeOptions{}, v, error);
  if (!ok) {
    addConversionError(role, error, diags_);
    return Value::null(type);
  }
  if (Scope* scope = currentScope()) scope->addSensitive(schema_, v);
  return v;
}

Value RequestDecoder::savedState(const std::optional<DynamicValue>& dv, Role role) {
  const std::size_t errors = diags_.size();
  Value v = value(dv, role);
  if (diags_.size() != errors) return v;
  const auto path = firstUnknown(v, Path());
  if (!path) return v;
  const std::string where = path->empty() ? "The whole state" : "The value at " + path->describe();
  if (role == Role::CurrentState) {
    diags_.addError("Unknown Value in Current State", where + kUnknownDetail);
  } else {
    diags_.addError("Unknown Value in Prior State", where + kUnknownDetail);
  }
  return Value::null(schema_.type());
}

// Every state, plan and generated configuration leaves here, whichever path made it, so no write-only
// value can come back in one (Terraform refuses such an answer).
DynamicValue encodeResponseValue(const Value& v, const Schema& schema) {
  if (Scope* scope = currentScope()) scope->addSensitive(schema, v);
  return DynamicValue{encodeMsgpack(server::withoutWriteOnly(schema, v), schema.type()), ""};
}

// The operation's bodies may carry the type's sensitive attributes before any of their values is
// known (an import reads the object in).
RequestDecoder::RequestDecoder(const Schema& schema, Diagnostics& diags) : schema_(schema), diags_(diags) {
  if (Scope* scope = currentScope()) scope->addSensitiveNames(schema);
}

Value RequestDecoder::identity(const std::optional<DynamicValue>& dv, const IdentitySchema* schema) {
  if (!dv) return Value();
  if (schema == nullptr) {
    diags_.addError("Resource Identity Not Implemented",
                    "This resource type has no identity to import it by; import it by id.");
    return Value();
  }
  const Type identityType = schema->type();
  Value v;
  std::string error;
  const bool ok = !dv->msgpack.empty() ? decodeMsgpack(dv->msgpack, identityType, v, error)
                                       : decodeJSON(dv->json, identityType, JSONDecodeOptions{}, v, error);
  if (!ok) {
    diags_.addError("Unable to Convert Identity",
                    "An unexpected error was encountered when converting the resource identity from the "
                    "protocol type. This is always an issue in the provider framework or in Terraform and "
                    "should be reported to the provider developers.\n\n" +
                        error);
  } else if (!v.isWhollyKnown()) {
    diags_.addError("Unknown Value in Identity",
                    "The identity to import by holds unknown values; every value of it must be known.");
  }
  return v;
}

}  // namespace tfprovider::convert
