// Attribute validators.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/framework/schema.h"

namespace kelvor::framework::validators {

// A known string must equal one of `values` byte for byte; null and unknown pass.
std::shared_ptr<const Validator> stringOneOf(std::vector<std::string> values);

// A non-null value refuses a non-null value in any of the top-level attributes `others`.
std::shared_ptr<const Validator> conflictsWith(std::vector<std::string> others);

}  // namespace kelvor::framework::validators
