// Msgpack as Terraform sends it, decoded against a schema type. Whatever decodes must encode to
// bytes that decode to the same value and that encode unchanged again.
#include "fuzz/check.h"
#include "fuzz/fuzz_types.h"
#include "internal/framework/value/msgpack_codec.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const framework::Type* type = nullptr;
  std::string_view bytes;
  if (!fuzz::splitInput(data, size, type, bytes)) return 0;
  framework::Value value;
  std::string error;
  if (!framework::decodeMsgpack(bytes, *type, value, error)) {
    fuzz::check(!error.empty(), "a refused input has a message");
    return 0;
  }
  const std::string encoded = framework::encodeMsgpack(value, *type);
  framework::Value again;
  fuzz::check(framework::decodeMsgpack(encoded, *type, again, error), "encoded value decodes", error);
  fuzz::check(again == value, "round trip keeps the value");
  fuzz::check(framework::encodeMsgpack(again, *type) == encoded, "encoding is stable");
  return 0;
}
