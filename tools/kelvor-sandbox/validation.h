// Request body checks, answering the way a FastAPI service does: status 422 with a list of
// {"loc": [...], "msg": ..., "type": ...} entries, all errors of the body at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kelvor-sandbox/store.h"

namespace kelvor::sandbox {

enum class FieldType {
  String,
  Integer,
  Number,
  Boolean,
  StringList,
  IntegerList,
  StringMap,
  Object,
  ObjectList
};

struct Field {
  std::string_view name;
  FieldType type;
  std::optional<Json> defaultValue = std::nullopt;  // what create fills when the body leaves it out
  bool required = false;                            // every create and PUT sends it; nothing fills it
  bool nullable = false;
  bool nonEmpty = false;                               // strings only
  std::optional<std::int64_t> minimum = std::nullopt;  // integers only
  std::vector<std::string_view> choices = {};          // strings only
  bool secret = false;  // a PUT that leaves it out keeps the stored value, as it is never read back
};

// Collects the entries of a 422 answer.
class FieldErrors {
 public:
  void add(Json loc, std::string msg, std::string type);
  // Location inside the body: ["body", key].
  void addBody(std::string_view key, std::string msg, std::string type);
  bool empty() const { return errors_.empty(); }
  const Json& list() const { return errors_; }

 private:
  Json errors_ = Json::array();
};

// Checks and normalises the members that `fields` names (an integral 5.0 becomes 5, an integer sent
// for a number becomes a double). Members it does not name pass through unchanged. A missing required
// member is an error.
Json checkFields(const Json& body, std::span<const Field> fields, FieldErrors& errors);

// The defaults of every field that has one.
Json fieldDefaults(std::span<const Field> fields);

// Parses a request body, refusing malformed JSON, nesting deeper than the service stores, and bodies
// that are not objects.
std::optional<Json> parseBody(std::string_view text, FieldErrors& errors);

}  // namespace kelvor::sandbox
