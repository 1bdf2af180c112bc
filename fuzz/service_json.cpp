// Answers from the service, read by the JSON reader. Whatever parses must write and read back to
// the same value, and the typed decoders must refuse rather than fail on anything.
#include "fuzz/check.h"
#include "internal/json/json.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Object object;
  std::vector<json::Object> objects;
  json::decodeObject(text, object);
  json::decodeObjectList(text, objects);

  std::string error;
  const auto value = json::parse(text, &error);
  if (!value) {
    fuzz::check(!error.empty(), "a refused input has a message");
    return 0;
  }
  const auto written = json::encode(*value, &error);
  // Only a number too large for a double has no JSON text.
  if (!written) return 0;
  const auto again = json::parse(*written, &error);
  fuzz::check(again.has_value(), "written JSON parses", error + "\n" + *written);
  fuzz::check(*again == *value, "write and read keep the value", *written);
  fuzz::check(json::encode(*again) == written, "writing is stable", *written);
  return 0;
}
