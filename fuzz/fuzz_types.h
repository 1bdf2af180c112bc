// Schema types the value fuzz targets decode against, chosen by the first input byte so that one
// corpus reaches every kind of value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tfprovider/value/type.h"

namespace kelvor::fuzz {

inline const std::vector<tfprovider::Type>& schemaTypes() {
  using tfprovider::Type;
  static const std::vector<Type> types = [] {
    const Type s = Type::string(), n = Type::number(), b = Type::boolean();
    const Type nested = Type::object({{"c", n}, {"d", Type::dynamic()}});
    return std::vector<Type>{
        Type::object({{"id", s},
                      {"count", n},
                      {"on", b},
                      {"items", Type::list(nested)},
                      {"tags", Type::set(s)},
                      {"headers", Type::map(s)},
                      {"pair", Type::tuple({s, n})},
                      {"groups", Type::set(Type::map(Type::list(n)))},
                      {"any", Type::dynamic()}}),
        Type::dynamic(),
        Type::list(n),
        Type::set(Type::set(s)),
        Type::map(b),
        s,
        n,
    };
  }();
  return types;
}

// Splits the input into the chosen type and the bytes to decode; false for an empty input.
inline bool splitInput(const std::uint8_t* data, std::size_t size, const tfprovider::Type*& type,
                       std::string_view& rest) {
  if (size == 0) return false;
  type = &schemaTypes()[data[0] % schemaTypes().size()];
  rest = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  return true;
}

}  // namespace kelvor::fuzz
