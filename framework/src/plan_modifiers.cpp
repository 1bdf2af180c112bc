#include "tfprovider/plan_modifiers.h"

#include <algorithm>

#include "tfprovider/quote.h"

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

class UseStateWhenEquivalent : public PlanModifier {
 public:
  UseStateWhenEquivalent(EquivalentFunc equivalent, std::string description)
      : equivalent_(std::move(equivalent)), description_(std::move(description)) {}

  std::string description() const override { return description_; }
  std::string markdownDescription() const override { return description_; }

  // Terraform accepts the prior value in place of a configured one when neither is null.
  void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const override {
    if (req.priorObject.isNull() || !req.configValue.isKnown() || !req.stateValue.isKnown() ||
        !(req.planValue == req.configValue) || req.configValue == req.stateValue)
      return;
    if (equivalent_(req.configValue, req.stateValue)) resp.planValue = req.stateValue;
  }

 private:
  EquivalentFunc equivalent_;
  std::string description_;
};

class RequiresOneOfOnCreateWhen : public PlanModifier {
 public:
  RequiresOneOfOnCreateWhen(std::vector<std::string> values, std::vector<std::string> others)
      : values_(std::move(values)), others_(std::move(others)) {}

  std::string description() const override {
    return "On a create, while the value is one of " + list(values_, ", ") + ", one of " +
           list(others_, ", ") + " must be set.";
  }
  std::string markdownDescription() const override { return description(); }

  void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const override {
    if (!req.state.isNull() || req.plan.isNull() || !req.planValue.isKnown() ||
        req.planValue.type().kind() != Type::Kind::String ||
        std::find(values_.begin(), values_.end(), req.planValue.asString()) == values_.end())
      return;
    for (const std::string& other : others_) {
      const Value* v = req.config.attribute(other);
      if (v != nullptr && !v->isNull()) return;
    }
    resp.diagnostics.addAttributeError(
        req.path, "Missing Attribute Configuration",
        (others_.size() == 1 ? "Attribute " : "One of ") + list(others_, " or ") +
            " must be specified when " + goQuote(req.path.text()) + " is " +
            goQuote(req.planValue.asString()) +
            " on a new object. An imported or existing one keeps what the service holds.");
  }

 private:
  static std::string list(const std::vector<std::string>& names, const std::string& between) {
    std::string s;
    for (const std::string& name : names) s += (s.empty() ? "" : between) + goQuote(name);
    return s;
  }

  std::vector<std::string> values_;
  std::vector<std::string> others_;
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

std::shared_ptr<const PlanModifier> useStateWhenEquivalent(EquivalentFunc equivalent,
                                                           std::string description) {
  return std::make_shared<UseStateWhenEquivalent>(std::move(equivalent), std::move(description));
}

std::shared_ptr<const PlanModifier> requiresOneOfOnCreateWhen(std::vector<std::string> values,
                                                              std::vector<std::string> others) {
  return std::make_shared<RequiresOneOfOnCreateWhen>(std::move(values), std::move(others));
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
