#include "internal/provider/secret_values.h"

#include "tfprovider/scope.h"

namespace kelvor::provider {

namespace fw = tfprovider;

namespace {

void addTexts(const json::Value& v, std::vector<std::string>& secrets) {
  if (v.isString()) {
    secrets.push_back(v.asString());
  } else if (v.isArray()) {
    for (const json::Value& e : v.asArray()) addTexts(e, secrets);
  } else if (v.isObject()) {
    for (const auto& [k, e] : v.asObject()) addTexts(e, secrets);
  }
}

class NullWhileConfigured : public fw::PlanModifier {
 public:
  explicit NullWhileConfigured(std::string writeOnly) : writeOnly_(std::move(writeOnly)) {}

  std::string description() const override {
    return "Null while " + writeOnly_ + " is set: the secret is then kept out of the state.";
  }
  std::string markdownDescription() const override {
    return "Null while `" + writeOnly_ + "` is set: the secret is then kept out of the state.";
  }

  void modify(const fw::PlanModifierRequest& req, fw::PlanModifierResponse& resp) const override {
    if (!req.config.isKnown() || !req.configValue.isNull()) return;
    const fw::Value* writeOnly = req.config.attribute(writeOnly_);
    if (writeOnly != nullptr && !writeOnly->isNull()) resp.planValue = fw::Value::null(req.planValue.type());
  }

 private:
  std::string writeOnly_;
};

}  // namespace

void noteSecrets(const json::Object& answer, const std::vector<std::string_view>& members) {
  fw::Scope* scope = fw::currentScope();
  if (scope == nullptr) return;
  std::vector<std::string> secrets;
  for (std::string_view member : members) {
    if (const json::Value* v = json::find(answer, member)) addTexts(*v, secrets);
  }
  scope->addSecrets(secrets);
}

std::shared_ptr<const fw::PlanModifier> nullWhileConfigured(std::string writeOnly) {
  return std::make_shared<NullWhileConfigured>(std::move(writeOnly));
}

}  // namespace kelvor::provider
