// Answers from the service, read by the JSON reader. Whatever parses must write and read back to
// the same value, and the typed decoders must refuse rather than fail on anything. The same text is
// also logged as a body and, split at its first newline, matched as a user's pattern over a name:
// an answer or a refusal, at any length and depth.
#include "fuzz/check.h"
#include "internal/json/json.h"
#include "tfprovider/pattern.h"
#include "tfprovider/secrets.h"

using namespace kelvor;

namespace {

// The reader keeps integers as Int and the writer prints a whole double without a fraction, so a
// value may come back as the other numeric kind: equal as JSON numbers, not as variants.
bool sameJson(const json::Value& a, const json::Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.asInt() && b.asInt()) return *a.asInt() == *b.asInt();
    return a.asDouble() == b.asDouble();
  }
  if (a.kind() != b.kind()) return false;
  if (a.isArray()) {
    const auto& x = a.asArray();
    const auto& y = b.asArray();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!sameJson(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.isObject()) {
    const auto& x = a.asObject();
    const auto& y = b.asObject();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      if (i->first != j->first || !sameJson(i->second, j->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)json::decodeObject(text);
  (void)json::decodeObjectList(text);
  (void)tfprovider::redactedBody(text, {"password"});
  if (const std::size_t newline = text.find('\n'); newline != std::string_view::npos) {
    (void)tfprovider::Pattern(text.substr(0, newline)).search(text.substr(newline + 1));
  }

  const kelvor::Result<json::Value> value = json::parse(text);
  if (!value) {
    fuzz::check(!value.error().empty(), "a refused input has a message");
    return 0;
  }
  const kelvor::Result<std::string> written = json::encode(*value);
  // Only a number too large for a double has no JSON text.
  if (!written) return 0;
  const kelvor::Result<json::Value> again = json::parse(*written);
  fuzz::check(again.ok(), "written JSON parses", (again ? "" : again.error()) + "\n" + *written);
  fuzz::check(sameJson(*again, *value), "write and read keep the value", *written);
  // Negative zero is written "-0" as Go writes it and reads back as the integer 0; from then on the
  // text must not change.
  const kelvor::Result<std::string> rewritten = json::encode(*again);
  const kelvor::Result<json::Value> reread = json::parse(rewritten.value_or(""));
  fuzz::check(rewritten && reread && json::encode(*reread).value_or("") == *rewritten, "writing is stable",
              *written);
  return 0;
}
