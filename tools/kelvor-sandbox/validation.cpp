#include "tools/kelvor-sandbox/validation.h"

#include <cmath>
#include <limits>

namespace kelvor::sandbox {
namespace {

// Stored values are written back recursively; a cap on nesting keeps a hostile body from exhausting
// the stack on the way out.
constexpr int kMaxDepth = 64;

bool nestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string choicesText(const std::vector<std::string_view>& choices) {
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += "'" + std::string(choices[i]) + "'";
  }
  return text;
}

// An integer, or a double with no fractional part within the 64-bit range.
std::optional<std::int64_t> integerOf(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

Json appendLoc(const Json& loc, const Json& step) {
  Json next = loc;
  next.push_back(step);
  return next;
}

struct Expected {
  const char* msg;
  const char* type;
};

Expected expectedOf(FieldType type) {
  switch (type) {
    case FieldType::String:
      return {"Input should be a valid string", "string_type"};
    case FieldType::Integer:
      return {"Input should be a valid integer", "int_type"};
    case FieldType::Number:
      return {"Input should be a valid number", "float_type"};
    case FieldType::Boolean:
      return {"Input should be a valid boolean", "bool_type"};
    case FieldType::StringMap:
    case FieldType::Object:
      return {"Input should be a valid dictionary", "dict_type"};
    case FieldType::StringList:
    case FieldType::IntegerList:
    case FieldType::ObjectList:
      break;
  }
  return {"Input should be a valid list", "list_type"};
}

void addExpected(const Json& loc, FieldType type, FieldErrors& errors) {
  const Expected e = expectedOf(type);
  errors.add(loc, e.msg, e.type);
}

// Returns the normalised value; errors go to `errors` at `loc`.
Json checkInteger(const Json& value, const Json& loc, std::optional<std::int64_t> minimum,
                  FieldErrors& errors) {
  const auto i = integerOf(value);
  if (!i) {
    if (!value.is_number()) {
      addExpected(loc, FieldType::Integer, errors);
    } else if (value.is_number_float() && std::trunc(value.get<double>()) != value.get<double>()) {
      errors.add(loc, "Input should be a valid integer, got a number with a fractional part",
                 "int_from_float");
    } else {
      errors.add(loc, "Input should be within the range of a 64-bit integer", "int_type");
    }
    return value;
  }
  if (minimum && *i < *minimum) {
    errors.add(loc, "Input should be greater than or equal to " + std::to_string(*minimum),
               "greater_than_equal");
  }
  return *i;
}

void checkString(const Json& value, const Json& loc, const Field& field, FieldErrors& errors) {
  if (!value.is_string()) {
    addExpected(loc, FieldType::String, errors);
    return;
  }
  const auto& text = value.get_ref<const std::string&>();
  if (field.nonEmpty && text.empty()) {
    errors.add(loc, "String should have at least 1 character", "string_too_short");
  }
  if (!field.choices.empty()) {
    bool listed = false;
    for (auto choice : field.choices) listed = listed || choice == text;
    if (!listed) errors.add(loc, "Input should be " + choicesText(field.choices), "literal_error");
  }
}

Json checkList(const Json& value, const Json& loc, const Field& field, FieldErrors& errors) {
  if (!value.is_array()) {
    addExpected(loc, field.type, errors);
    return value;
  }
  Json out = Json::array();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json itemLoc = appendLoc(loc, i);
    const Json& item = value[i];
    if (field.type == FieldType::IntegerList) {
      out.push_back(checkInteger(item, itemLoc, std::nullopt, errors));
      continue;
    }
    if (field.type == FieldType::StringList && !item.is_string())
      addExpected(itemLoc, FieldType::String, errors);
    if (field.type == FieldType::ObjectList && !item.is_object())
      addExpected(itemLoc, FieldType::Object, errors);
    out.push_back(item);
  }
  return out;
}

Json checkValue(const Json& value, const Json& loc, const Field& field, FieldErrors& errors) {
  if (value.is_null()) {
    if (!field.nullable) addExpected(loc, field.type, errors);
    return value;
  }
  switch (field.type) {
    case FieldType::String:
      checkString(value, loc, field, errors);
      return value;
    case FieldType::Integer:
      return checkInteger(value, loc, field.minimum, errors);
    case FieldType::Number:
      if (!value.is_number()) {
        addExpected(loc, field.type, errors);
        return value;
      }
      return value.get<double>();
    case FieldType::Boolean:
      if (!value.is_boolean()) addExpected(loc, field.type, errors);
      return value;
    case FieldType::StringList:
    case FieldType::IntegerList:
    case FieldType::ObjectList:
      return checkList(value, loc, field, errors);
    case FieldType::StringMap:
      if (!value.is_object()) {
        addExpected(loc, field.type, errors);
        return value;
      }
      for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) addExpected(appendLoc(loc, key), FieldType::String, errors);
      }
      return value;
    case FieldType::Object:
      if (!value.is_object()) addExpected(loc, field.type, errors);
      return value;
  }
  return value;
}

}  // namespace

void FieldErrors::add(Json loc, std::string msg, std::string type) {
  errors_.push_back({{"loc", std::move(loc)}, {"msg", std::move(msg)}, {"type", std::move(type)}});
}

void FieldErrors::addBody(std::string_view key, std::string msg, std::string type) {
  add(Json::array({"body", key}), std::move(msg), std::move(type));
}

Json checkFields(const Json& body, std::span<const Field> fields, FieldErrors& errors) {
  Json out = body;
  for (const Field& field : fields) {
    const std::string key(field.name);
    const auto it = body.find(key);
    if (it == body.end()) {
      if (field.required) errors.addBody(key, "Field required", "missing");
      continue;
    }
    out[key] = checkValue(*it, Json::array({"body", key}), field, errors);
  }
  return out;
}

Json fieldDefaults(std::span<const Field> fields) {
  Json out = Json::object();
  for (const Field& field : fields) {
    if (field.defaultValue) out[std::string(field.name)] = *field.defaultValue;
  }
  return out;
}

std::optional<Json> parseBody(std::string_view text, FieldErrors& errors) {
  if (nestedTooDeep(text)) {
    errors.add(Json::array({"body"}), "JSON nested more than " + std::to_string(kMaxDepth) + " levels deep",
               "json_invalid");
    return std::nullopt;
  }
  Json body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    errors.add(Json::array({"body"}), "JSON decode error", "json_invalid");
    return std::nullopt;
  }
  if (!body.is_object()) {
    errors.add(Json::array({"body"}), "Input should be a valid dictionary or object to extract fields from",
               "model_attributes_type");
    return std::nullopt;
  }
  return body;
}

}  // namespace kelvor::sandbox
