// Attribute validators.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/framework/schema.h"

namespace kelvor::framework::validators {

// A known string must equal one of `values` byte for byte; null and unknown pass.
std::shared_ptr<const Validator> stringOneOf(std::vector<std::string> values);

}  // namespace kelvor::framework::validators
