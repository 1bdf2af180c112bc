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

class ConflictsWith : public Validator {
 public:
  explicit ConflictsWith(std::vector<std::string> others) : others_(std::move(others)) {}

  std::string description() const override {
    std::string s = "These attributes cannot be configured together: [";
    for (std::size_t i = 0; i < others_.size(); ++i) s += (i ? "," : "") + goQuote(others_[i]);
    return s + "]";
  }
  std::string markdownDescription() const override { return description(); }

  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (req.configValue.isNull()) return;
    for (const std::string& other : others_) {
      const Value* v = req.config.attribute(other);
      if (v == nullptr || v->isNull()) continue;
      diags.addAttributeError(req.path, "Invalid Attribute Combination",
                              "Attribute " + goQuote(other) + " cannot be specified when " +
                                  goQuote(req.path.text()) + " is specified");
    }
  }

 private:
  std::vector<std::string> others_;
};

}  // namespace

std::shared_ptr<const Validator> conflictsWith(std::vector<std::string> others) {
  return std::make_shared<ConflictsWith>(std::move(others));
}

std::shared_ptr<const Validator> stringOneOf(std::vector<std::string> values) {
  return std::make_shared<StringOneOf>(std::move(values));
}

}  // namespace kelvor::framework::validators
