// Msgpack as Terraform sends it, decoded against a schema type. Whatever decodes must encode to
// bytes that decode to the same value and that encode unchanged again.
#include "fuzz/check.h"
#include "fuzz/fuzz_types.h"
#include "tfprovider/value/msgpack_codec.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tfprovider::Type* type = nullptr;
  std::string_view bytes;
  if (!fuzz::splitInput(data, size, type, bytes)) return 0;
  tfprovider::Value value;
  std::string error;
  if (!tfprovider::decodeMsgpack(bytes, *type, value, error)) {
    fuzz::check(!error.empty(), "a refused input has a message");
    return 0;
  }
  const std::string encoded = tfprovider::encodeMsgpack(value, *type);
  tfprovider::Value again;
  fuzz::check(tfprovider::decodeMsgpack(encoded, *type, again, error), "encoded value decodes", error);
  fuzz::check(again == value, "round trip keeps the value");
  fuzz::check(tfprovider::encodeMsgpack(again, *type) == encoded, "encoding is stable");
  return 0;
}
