// A raw state as a state file may hold it, decoded leniently against a schema type. Whatever
// decodes must survive the msgpack Terraform receives, and must not grow out of proportion.
#include "fuzz/check.h"
#include "fuzz/fuzz_types.h"
#include "tfprovider/value/json_codec.h"
#include "tfprovider/value/msgpack_codec.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tfprovider::Type* type = nullptr;
  std::string_view text;
  if (!fuzz::splitInput(data, size, type, text)) return 0;
  tfprovider::Value value;
  std::string error;
  if (!tfprovider::decodeJSON(text, *type, {.ignoreUndefinedAttributes = true}, value, error)) {
    fuzz::check(!error.empty(), "a refused input has a message");
    return 0;
  }
  const std::string encoded = tfprovider::encodeMsgpack(value, *type);
  // Absent attributes are written as nil, so a small object may grow by the schema's size, but
  // never by more than a constant factor of the input.
  fuzz::check(encoded.size() <= 64 * (text.size() + 16), "upgraded state stays proportionate",
              std::to_string(text.size()) + " bytes became " + std::to_string(encoded.size()));
  tfprovider::Value again;
  fuzz::check(tfprovider::decodeMsgpack(encoded, *type, again, error), "encoded state decodes", error);
  fuzz::check(again == value, "msgpack keeps the decoded value");
  return 0;
}
