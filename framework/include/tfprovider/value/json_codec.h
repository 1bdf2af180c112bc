// JSON decoding of values: DynamicValue.json and the raw state of UpgradeResourceState.
#pragma once

#include <string>
#include <string_view>

#include "tfprovider/value/type.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

struct JSONDecodeOptions {
  // Skip object members the type does not have instead of failing (raw state).
  bool ignoreUndefinedAttributes = false;
};

// Decodes a JSON text as a value of `type`. Attributes missing from an object are null; strings
// accept numbers (their literal text) and booleans; numbers accept numeric strings; booleans
// accept "true", "false", "1", "0", 1 and 0. Numbers keep their exact digits. On failure returns
// false with `error` starting with the attribute path, e.g. AttributeName("x"): ...
[[nodiscard]] bool decodeJSON(std::string_view text, const Type& type, const JSONDecodeOptions& options,
                              Value& out, std::string& error);

}  // namespace tfprovider
