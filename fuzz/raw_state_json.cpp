// A raw state as a state file may hold it, decoded leniently against a schema type. Whatever
// decodes must survive the msgpack Terraform receives, and must not grow out of proportion.
#include "fuzz/check.h"
#include "fuzz/fuzz_types.h"
#include "internal/framework/value/json_codec.h"
#include "internal/framework/value/msgpack_codec.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const framework::Type* type = nullptr;
  std::string_view text;
  if (!fuzz::splitInput(data, size, type, text)) return 0;
  framework::Value value;
  std::string error;
  if (!framework::decodeJSON(text, *type, {.ignoreUndefinedAttributes = true}, value, error)) {
    fuzz::check(!error.empty(), "a refused input has a message");
    return 0;
  }
  const std::string encoded = framework::encodeMsgpack(value, *type);
  // Absent attributes are written as nil, so a small object may grow by the schema's size, but
  // never by more than a constant factor of the input.
  fuzz::check(encoded.size() <= 64 * (text.size() + 16), "upgraded state stays proportionate",
              std::to_string(text.size()) + " bytes became " + std::to_string(encoded.size()));
  framework::Value again;
  fuzz::check(framework::decodeMsgpack(encoded, *type, again, error), "encoded state decodes", error);
  fuzz::check(again == value, "msgpack keeps the decoded value");
  return 0;
}
