#include "internal/framework/validators.h"

#include <algorithm>

#include "internal/framework/quote.h"

namespace kelvor::framework::validators {

namespace {

class StringOneOf : public Validator {
 public:
  explicit StringOneOf(std::vector<std::string> values) : values_(std::move(values)) {}

  std::string description() const override {
    std::string s = "value must be one of: [";
    for (std::size_t i = 0; i < values_.size(); ++i) s += (i ? " " : "") + goQuote(values_[i]);
    return s + "]";
  }
  std::string markdownDescription() const override { return description(); }

  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    const Value& v = req.configValue;
    if (!v.isKnown() || v.type().kind() != Type::Kind::String) return;
    if (std::find(values_.begin(), values_.end(), v.asString()) != values_.end()) return;
    diags.addAttributeError(
        req.path, "Invalid Attribute Value Match",
        "Attribute " + req.path.text() + " " + description() + ", got: " + goQuote(v.asString()));
  }

 private:
  std::vector<std::string> values_;
};

}  // namespace

std::shared_ptr<const Validator> stringOneOf(std::vector<std::string> values) {
  return std::make_shared<StringOneOf>(std::move(values));
}

}  // namespace kelvor::framework::validators
