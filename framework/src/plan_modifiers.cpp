#include "tfprovider/plan_modifiers.h"

namespace tfprovider::planmodifiers {

namespace {

class UseStateForUnknown : public PlanModifier {
 public:
  std::string description() const override {
    return "Once set, the value of this attribute in state will not change.";
  }
  std::string markdownDescription() const override { return description(); }

  void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const override {
    // A new object inside a block or nested attribute has no prior value to keep: its value is
    // decided by the apply, like on a create.
    if (req.priorObject.isNull() || !req.planValue.isUnknown() || req.configValue.isUnknown()) return;
    resp.planValue = req.stateValue;
  }
};

class UseStateForUnknownUnlessChanged : public UseStateForUnknown {
 public:
  explicit UseStateForUnknownUnlessChanged(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {}

  std::string description() const override {
    std::string names;
    for (const std::string& input : inputs_) names += (names.empty() ? "" : ", ") + input;
    return "The value of this attribute in state will not change unless one of these changes: " + names + ".";
  }

  void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const override {
    for (const std::string& input : inputs_) {
      const Value* planned = req.plannedObject.attribute(input);
      const Value* prior = req.priorObject.attribute(input);
      if (planned == nullptr || prior == nullptr || !(*planned == *prior)) return;
    }
    UseStateForUnknown::modify(req, resp);
  }

 private:
  std::vector<std::string> inputs_;
};

class RequiresReplaceIf : public PlanModifier {
 public:
  RequiresReplaceIf(RequiresReplaceIfFunc condition, std::string description, std::string markdownDescription)
      : condition_(std::move(condition)),
        description_(std::move(description)),
        markdownDescription_(std::move(markdownDescription)) {}

  std::string description() const override { return description_; }
  std::string markdownDescription() const override { return markdownDescription_; }

  void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const override {
    // Creation and destruction never replace; neither does an unchanged value.
    if (req.state.isNull() || req.plan.isNull() || req.planValue == req.stateValue) return;
    resp.requiresReplace = condition_(req, resp.diagnostics);
  }

 private:
  RequiresReplaceIfFunc condition_;
  std::string description_;
  std::string markdownDescription_;
};

}  // namespace

std::shared_ptr<const PlanModifier> useStateForUnknown() {
  return std::make_shared<UseStateForUnknown>();
}

std::shared_ptr<const PlanModifier> useStateForUnknownUnlessChanged(std::vector<std::string> inputs) {
  return std::make_shared<UseStateForUnknownUnlessChanged>(std::move(inputs));
}

std::shared_ptr<const PlanModifier> requiresReplace() {
  const std::string text =
      "If the value of this attribute changes, Terraform will destroy and recreate the resource.";
  return requiresReplaceIf([](const PlanModifierRequest&, Diagnostics&) { return true; }, text, text);
}

std::shared_ptr<const PlanModifier> requiresReplaceIf(RequiresReplaceIfFunc condition,
                                                      std::string description,
                                                      std::string markdownDescription) {
  return std::make_shared<RequiresReplaceIf>(std::move(condition), std::move(description),
                                             std::move(markdownDescription));
}

}  // namespace tfprovider::planmodifiers
