// Attribute plan modifiers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tfprovider/schema.h"

namespace tfprovider::planmodifiers {

// On an update, an unknown planned value whose configuration is not unknown takes the prior
// state's value, null included; in a new object of a block or nested attribute it stays unknown.
std::shared_ptr<const PlanModifier> useStateForUnknown();
// As useStateForUnknown, while every one of the sibling attributes `inputs` (those the service derives
// this value from) keeps its prior value in the plan; a change to any of them leaves it unknown.
std::shared_ptr<const PlanModifier> useStateForUnknownUnlessChanged(std::vector<std::string> inputs);

// Whether a configured value means the same as the prior state's, though written differently.
using EquivalentFunc = std::function<bool(const Value& configured, const Value& prior)>;

// On an update, a configured value that `equivalent` finds the same as the prior state's value is
// planned as the prior value, so that a change of form alone (layout, order) plans nothing.
std::shared_ptr<const PlanModifier> useStateWhenEquivalent(EquivalentFunc equivalent,
                                                           std::string description);

// On a create, while the planned string is one of `values`, at least one of the top-level attributes
// `others` must be configured (an unknown value counts). An existing object, imported or made before,
// may already hold on the service what they would set, so only a create is judged.
std::shared_ptr<const PlanModifier> requiresOneOfOnCreateWhen(std::vector<std::string> values,
                                                              std::vector<std::string> others);

// On an update, a planned value different from the prior value (unknown counts as different)
// makes Terraform replace the resource.
std::shared_ptr<const PlanModifier> requiresReplace();

// Decides, for a changed value, whether the change needs a replacement.
using RequiresReplaceIfFunc = std::function<bool(const PlanModifierRequest& req, Diagnostics& diags)>;

std::shared_ptr<const PlanModifier> requiresReplaceIf(RequiresReplaceIfFunc condition,
                                                      std::string description,
                                                      std::string markdownDescription);

}  // namespace tfprovider::planmodifiers
