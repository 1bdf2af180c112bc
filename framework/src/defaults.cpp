#include "tfprovider/defaults.h"

namespace tfprovider::defaults {

namespace {

Default described(const Value& value, const std::string& text) {
  return Default(value, "value defaults to " + text, "value defaults to `" + text + "`");
}

}  // namespace

Default staticBool(bool value) {
  return described(Value::boolean(value), value ? "true" : "false");
}

Default staticString(std::string value) {
  return described(Value::string(value), value);
}

}  // namespace tfprovider::defaults
