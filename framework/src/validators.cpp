#include "tfprovider/validators.h"

#include <algorithm>

#include "tfprovider/pattern.h"
#include "tfprovider/quote.h"

namespace tfprovider::validators {

namespace {

// Validators of one primitive type see its known values only.
class StringValidator : public Validator {
 public:
  std::string markdownDescription() const override { return description(); }
  bool accepts(const Type& type) const override { return type.kind() == Type::Kind::String; }
  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (req.configValue.isKnown() && req.configValue.type().kind() == Type::Kind::String)
      validateString(req.path, req.configValue.asString(), diags);
  }

 private:
  virtual void validateString(const Path& path, const std::string& value, Diagnostics& diags) const = 0;
};

class Int64Validator : public Validator {
 public:
  std::string markdownDescription() const override { return description(); }
  bool accepts(const Type& type) const override { return type.kind() == Type::Kind::Number; }
  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (!req.configValue.isKnown() || req.configValue.type().kind() != Type::Kind::Number) return;
    // A number no Int64 holds is the type check's to report.
    if (const auto n = req.configValue.asNumber().toInt64()) validateInt64(req.path, *n, diags);
  }

 private:
  virtual void validateInt64(const Path& path, std::int64_t value, Diagnostics& diags) const = 0;
};

// The values as Go prints a []string of quoted texts: ["a" "b"].
std::string goStringList(const std::vector<std::string>& values) {
  std::string s = "[";
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? " " : "") + goQuote(values[i]);
  return s + "]";
}

class StringOneOf : public StringValidator {
 public:
  explicit StringOneOf(std::vector<std::string> values) : values_(std::move(values)) {}

  std::string description() const override {
    return "value must be one of: " + goStringList(values_);
  }

 private:
  void validateString(const Path& path, const std::string& value, Diagnostics& diags) const override {
    if (std::find(values_.begin(), values_.end(), value) != values_.end()) return;
    diags.addAttributeError(path, "Invalid Attribute Value Match",
                            "Attribute " + path.text() + " " + description() + ", got: " + goQuote(value));
  }

  std::vector<std::string> values_;
};

class ElementsOneOf : public Validator {
 public:
  explicit ElementsOneOf(std::vector<std::string> values) : values_(std::move(values)) {}

  std::string description() const override {
    return "each element must be one of: " + goStringList(values_);
  }
  std::string markdownDescription() const override { return description(); }
  bool accepts(const Type& type) const override {
    return (type.kind() == Type::Kind::List || type.kind() == Type::Kind::Set) &&
           type.element().kind() == Type::Kind::String;
  }

  // A set element has no path of its own, so its errors are on the attribute.
  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    const Value& v = req.configValue;
    if (!v.isKnown() || !accepts(v.type())) return;
    const bool list = v.type().kind() == Type::Kind::List;
    for (std::size_t i = 0; i < v.elements().size(); ++i) {
      const Value& element = v.elements()[i];
      if (!element.isKnown() ||
          std::find(values_.begin(), values_.end(), element.asString()) != values_.end())
        continue;
      diags.addAttributeError(
          list ? req.path.index(static_cast<std::int64_t>(i)) : req.path, "Invalid Attribute Value Match",
          "Attribute " + req.path.text() + " " + description() + ", got: " + goQuote(element.asString()));
    }
  }

 private:
  std::vector<std::string> values_;
};

std::int64_t characters(const std::string& s) {
  return std::count_if(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

class StringLengthBetween : public StringValidator {
 public:
  StringLengthBetween(std::int64_t min, std::int64_t max) : min_(min), max_(max) {}

  std::string description() const override {
    return "string length must be between " + std::to_string(min_) + " and " + std::to_string(max_);
  }

 private:
  void validateString(const Path& path, const std::string& value, Diagnostics& diags) const override {
    const std::int64_t n = characters(value);
    if (n >= min_ && n <= max_) return;
    diags.addAttributeError(path, "Invalid Attribute Value Length",
                            "Attribute " + path.text() + " " + description() + ", got: " + std::to_string(n));
  }

  std::int64_t min_, max_;
};

class StringLengthAtLeast : public StringValidator {
 public:
  explicit StringLengthAtLeast(std::int64_t min) : min_(min) {}

  std::string description() const override {
    return "string length must be at least " + std::to_string(min_);
  }

 private:
  void validateString(const Path& path, const std::string& value, Diagnostics& diags) const override {
    const std::int64_t n = characters(value);
    if (n >= min_) return;
    diags.addAttributeError(path, "Invalid Attribute Value Length",
                            "Attribute " + path.text() + " " + description() + ", got: " + std::to_string(n));
  }

  std::int64_t min_;
};

class StringRegexMatches : public StringValidator {
 public:
  StringRegexMatches(std::string pattern, std::string message)
      : text_(std::move(pattern)), pattern_(text_), message_(std::move(message)) {}

  std::string description() const override {
    return message_.empty() ? "value must match regular expression '" + text_ + "'" : message_;
  }

 private:
  void validateString(const Path& path, const std::string& value, Diagnostics& diags) const override {
    if (!pattern_.ok()) {
      diags.addAttributeError(path, "Invalid Attribute Validator",
                              "Attribute " + path.text() + " has a validator whose regular expression " +
                                  goQuote(text_) + " is not one: " + pattern_.problem() +
                                  ". This is always an issue with the provider and should be reported to "
                                  "the provider developers.");
      return;
    }
    if (pattern_.search(value)) return;
    diags.addAttributeError(path, "Invalid Attribute Value Match",
                            "Attribute " + path.text() + " " + description() + ", got: " + value);
  }

  std::string text_;
  Pattern pattern_;
  std::string message_;
};

class Int64AtLeast : public Int64Validator {
 public:
  explicit Int64AtLeast(std::int64_t min) : min_(min) {}

  std::string description() const override { return "value must be at least " + std::to_string(min_); }

 private:
  void validateInt64(const Path& path, std::int64_t value, Diagnostics& diags) const override {
    if (value >= min_) return;
    diags.addAttributeError(
        path, "Invalid Attribute Value",
        "Attribute " + path.text() + " " + description() + ", got: " + std::to_string(value));
  }

  std::int64_t min_;
};

class Int64Between : public Int64Validator {
 public:
  Int64Between(std::int64_t min, std::int64_t max) : min_(min), max_(max) {}

  std::string description() const override {
    return "value must be between " + std::to_string(min_) + " and " + std::to_string(max_);
  }

 private:
  void validateInt64(const Path& path, std::int64_t value, Diagnostics& diags) const override {
    if (value >= min_ && value <= max_) return;
    diags.addAttributeError(
        path, "Invalid Attribute Value",
        "Attribute " + path.text() + " " + description() + ", got: " + std::to_string(value));
  }

  std::int64_t min_, max_;
};

class Float64GreaterThanAtMost : public Validator {
 public:
  Float64GreaterThanAtMost(double min, double max) : min_(min), max_(max) {}

  std::string description() const override {
    return "value must be greater than " + shortest(min_) + " and at most " + shortest(max_);
  }
  std::string markdownDescription() const override { return description(); }
  bool accepts(const Type& type) const override { return type.kind() == Type::Kind::Number; }

  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (!req.configValue.isKnown() || req.configValue.type().kind() != Type::Kind::Number) return;
    const double value = req.configValue.asNumber().toDouble();
    if (value > min_ && value <= max_) return;
    diags.addAttributeError(req.path, "Invalid Attribute Value",
                            "Attribute " + req.path.text() + " " + description() +
                                ", got: " + req.configValue.asNumber().toString());
  }

 private:
  static std::string shortest(double v) { return Number::fromDouble(v).toString(); }

  double min_, max_;
};

// What the configuration holds for the attribute `name` beside the validated one, in the same object.
// A value not yet known (a variable at validate, another resource's attribute) is judged once it is.
enum class Sibling { Absent, Unknown, Set };
Sibling sibling(const ValidatorRequest& req, const std::string& name) {
  const Value* v = req.object.attribute(name);
  if (v == nullptr || v->isNull()) return Sibling::Absent;
  return v->isKnown() ? Sibling::Set : Sibling::Unknown;
}

std::string siblingText(const ValidatorRequest& req, const std::string& name) {
  return req.path.parent().attribute(name).text();
}

std::string quotedList(const std::vector<std::string>& names) {
  std::string s = "[";
  for (std::size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + names[i];
  return s + "]";
}

class ConflictsWith : public Validator {
 public:
  explicit ConflictsWith(std::vector<std::string> others) : others_(std::move(others)) {}

  std::string description() const override {
    return "Ensure that if an attribute is set, these are not set: " + quotedList(others_);
  }
  std::string markdownDescription() const override { return description(); }
  std::vector<std::string> siblings() const override { return others_; }

  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (!req.configValue.isKnown()) return;
    for (const std::string& other : others_) {
      if (sibling(req, other) != Sibling::Set) continue;
      diags.addAttributeError(req.path, "Invalid Attribute Combination",
                              "Attribute " + goQuote(siblingText(req, other)) + " cannot be specified when " +
                                  goQuote(req.path.text()) + " is specified");
    }
  }

 private:
  std::vector<std::string> others_;
};

class AtLeastOneOf : public Validator {
 public:
  explicit AtLeastOneOf(std::vector<std::string> others) : others_(std::move(others)) {}

  std::string description() const override {
    return "Ensure that at least one attribute from this collection is set: " + quotedList(others_);
  }
  std::string markdownDescription() const override { return description(); }
  std::vector<std::string> siblings() const override { return others_; }

  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (!req.configValue.isNull()) return;
    for (const std::string& other : others_)
      if (sibling(req, other) != Sibling::Absent) return;
    std::vector<std::string> all{req.path.text()};
    for (const std::string& other : others_) all.push_back(siblingText(req, other));
    diags.addAttributeError(req.path, "Invalid Attribute Combination",
                            "At least one attribute out of " + quotedList(all) + " must be specified");
  }

 private:
  std::vector<std::string> others_;
};

class RequiresOneOfWhen : public Validator {
 public:
  RequiresOneOfWhen(std::vector<std::string> values, std::vector<std::string> others)
      : values_(std::move(values)), others_(std::move(others)) {}

  std::string description() const override {
    return "When the value is one of " + quotedList(values_) +
           ", at least one attribute from this collection must be set: " + quotedList(others_);
  }
  std::string markdownDescription() const override { return description(); }
  bool accepts(const Type& type) const override { return type.kind() == Type::Kind::String; }

  void validate(const ValidatorRequest& req, Diagnostics& diags) const override {
    if (!req.configValue.isKnown() || req.configValue.type().kind() != Type::Kind::String) return;
    const std::string& value = req.configValue.asString();
    if (std::find(values_.begin(), values_.end(), value) == values_.end()) return;
    std::string names;
    for (const std::string& other : others_) {
      if (sibling(req, other) != Sibling::Absent) return;
      names += (names.empty() ? "" : " or ") + goQuote(siblingText(req, other));
    }
    diags.addAttributeError(req.path, "Missing Attribute Configuration",
                            (others_.size() == 1 ? "Attribute " : "One of ") + names +
                                " must be specified when " + goQuote(req.path.text()) + " is " +
                                goQuote(value));
  }

 private:
  std::vector<std::string> values_;
  std::vector<std::string> others_;
};

}  // namespace

std::shared_ptr<const Validator> stringOneOf(std::vector<std::string> values) {
  return std::make_shared<StringOneOf>(std::move(values));
}

std::shared_ptr<const Validator> elementsOneOf(std::vector<std::string> values) {
  return std::make_shared<ElementsOneOf>(std::move(values));
}

std::shared_ptr<const Validator> stringLengthBetween(std::int64_t min, std::int64_t max) {
  return std::make_shared<StringLengthBetween>(min, max);
}

std::shared_ptr<const Validator> stringRegexMatches(std::string pattern, std::string message) {
  return std::make_shared<StringRegexMatches>(std::move(pattern), std::move(message));
}

std::shared_ptr<const Validator> stringLengthAtLeast(std::int64_t min) {
  return std::make_shared<StringLengthAtLeast>(min);
}

std::shared_ptr<const Validator> float64GreaterThanAtMost(double min, double max) {
  return std::make_shared<Float64GreaterThanAtMost>(min, max);
}

std::shared_ptr<const Validator> int64AtLeast(std::int64_t min) {
  return std::make_shared<Int64AtLeast>(min);
}

std::shared_ptr<const Validator> int64Between(std::int64_t min, std::int64_t max) {
  return std::make_shared<Int64Between>(min, max);
}

std::shared_ptr<const Validator> conflictsWith(std::vector<std::string> others) {
  return std::make_shared<ConflictsWith>(std::move(others));
}

std::shared_ptr<const Validator> atLeastOneOf(std::vector<std::string> others) {
  return std::make_shared<AtLeastOneOf>(std::move(others));
}

std::shared_ptr<const Validator> requiresOneOfWhen(std::vector<std::string> values,
                                                   std::vector<std::string> others) {
  return std::make_shared<RequiresOneOfWhen>(std::move(values), std::move(others));
}

}  // namespace tfprovider::validators
