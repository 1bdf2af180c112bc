// MessagePack encoding of values, byte-compatible with Terraform's (DynamicValue.msgpack).
#pragma once

#include <string>
#include <string_view>

#include "tfprovider/value/type.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

// Encodes `v` as a value of `type` (the schema's type: it decides where "dynamic" wrappers go).
// Unknown values are written as the plain unknown d4 00 00, refinements dropped.
std::string encodeMsgpack(const Value& v, const Type& type);

// Decodes bytes as a value of `type`. Extension 0 is an unknown value, as is extension 12, whose
// refinements are checked and dropped; any other extension is refused. On failure returns false and sets
// `error` to a message that names the path.
[[nodiscard]] bool decodeMsgpack(std::string_view bytes, const Type& type, Value& out, std::string& error);

}  // namespace tfprovider
