// Secrets the state does not hold: those the service echoes in its answers, and the stored half of
// a write-only pair while the configuration uses the write-only half.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/json.h"
#include "tfprovider/schema.h"

namespace kelvor::provider {

// The texts in the answer's `members` are secrets of the operation whose scope is installed on the
// calling thread: its logs and diagnostics mask them, though no attribute of the state holds them to
// say so.
void noteSecrets(const json::Object& answer, const std::vector<std::string_view>& members);

// For the stored attribute of a write-only pair: planned as null while the configuration sets the
// write-only attribute `writeOnly`, so that switching to it takes the secret out of the state.
std::shared_ptr<const tfprovider::PlanModifier> nullWhileConfigured(std::string writeOnly);

}  // namespace kelvor::provider
