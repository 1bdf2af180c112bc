#include "tfprovider/path.h"

#include "tfprovider/quote.h"

namespace tfprovider {

Path Path::attribute(std::string name) const {
  Path p = *this;
  p.steps_.emplace_back(AttributeNameStep{std::move(name)});
  return p;
}

Path Path::key(std::string key) const {
  Path p = *this;
  p.steps_.emplace_back(ElementKeyStringStep{std::move(key)});
  return p;
}

Path Path::index(std::int64_t index) const {
  Path p = *this;
  p.steps_.emplace_back(ElementKeyIntStep{index});
  return p;
}

Path Path::parent() const {
  Path p = *this;
  if (!p.steps_.empty()) p.steps_.pop_back();
  return p;
}

std::string Path::text() const {
  std::string s;
  for (const auto& step : steps_) {
    if (const auto* a = std::get_if<AttributeNameStep>(&step)) {
      if (!s.empty()) s += '.';
      s += a->name;
    } else if (const auto* k = std::get_if<ElementKeyStringStep>(&step)) {
      s += "[" + goQuote(k->key) + "]";
    } else {
      s += "[" + std::to_string(std::get<ElementKeyIntStep>(step).index) + "]";
    }
  }
  return s;
}

std::string Path::describe() const {
  std::string s;
  for (const auto& step : steps_) {
    if (!s.empty()) s += '.';
    if (const auto* a = std::get_if<AttributeNameStep>(&step)) {
      s += "AttributeName(" + goQuote(a->name) + ")";
    } else if (const auto* k = std::get_if<ElementKeyStringStep>(&step)) {
      s += "ElementKeyString(" + goQuote(k->key) + ")";
    } else {
      s += "ElementKeyInt(" + std::to_string(std::get<ElementKeyIntStep>(step).index) + ")";
    }
  }
  return s;
}

}  // namespace tfprovider
