#include "internal/provider/json_text.h"

#include "internal/provider/helpers.h"
#include "tfprovider/plan_modifiers.h"

namespace kelvor::provider {
namespace {

namespace fw = tfprovider;

std::string_view kindName(json::Value::Kind kind) {
  switch (kind) {
    case json::Value::Kind::Null:
      return "null";
    case json::Value::Kind::Bool:
      return "a boolean";
    case json::Value::Kind::Int:
    case json::Value::Kind::Double:
      return "a number";
    case json::Value::Kind::String:
      return "a string";
    case json::Value::Kind::Array:
      return "a list";
    case json::Value::Kind::Object:
      return "an object";
  }
  return "";
}

class JSONText : public fw::Validator {
 public:
  explicit JSONText(json::Value::Kind kind) : kind_(kind) {}

  std::string description() const override {
    return kind_ == json::Value::Kind::Array ? "value must be a JSON list of objects"
                                             : "value must be a JSON object";
  }
  std::string markdownDescription() const override { return description(); }

  void validate(const fw::ValidatorRequest& req, fw::Diagnostics& diags) const override {
    const fw::Value& v = req.configValue;
    if (!v.isKnown() || v.type().kind() != fw::Type::Kind::String || v.asString().empty()) return;
    const Result<json::Value> parsed = json::parse(v.asString());
    std::string problem;
    if (!parsed) {
      problem = "the text is not valid JSON: " + parsed.error();
    } else if (!parseJSONAs(v.asString(), kind_)) {
      problem = "got " + std::string(kindName(parsed->kind()));
      if (parsed->isArray()) problem += " holding something other than objects";
    } else {
      return;
    }
    diags.addAttributeError(req.path, "Invalid JSON text",
                            "Attribute " + req.path.text() + " " + description() +
                                " (or null, or empty for none); " + problem + ".");
  }

 private:
  json::Value::Kind kind_;
};

}  // namespace

std::shared_ptr<const tfprovider::Validator> jsonTextOf(json::Value::Kind kind) {
  return std::make_shared<JSONText>(kind);
}

std::shared_ptr<const tfprovider::PlanModifier> sameJSONKeepsState() {
  return tfprovider::planmodifiers::useStateWhenEquivalent(
      [](const fw::Value& configured, const fw::Value& prior) {
        return configured.type().kind() == fw::Type::Kind::String &&
               prior.type().kind() == fw::Type::Kind::String &&
               jsonEqual(configured.asString(), prior.asString());
      },
      "A text that holds the same JSON as the state's, in another member order or layout, plans no "
      "change.");
}

std::optional<json::Value> jsonTextBody(const tfprovider::types::String& text, json::Value::Kind kind,
                                        const json::Value& emptyForm) {
  if (text.isNull() || (text.isKnown() && text.value().empty())) return emptyForm;
  if (!text.isKnown()) return std::nullopt;
  return parseJSONAs(text.value(), kind);
}

}  // namespace kelvor::provider
