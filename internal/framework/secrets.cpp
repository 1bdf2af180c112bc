/*
 * Collects secret strings while an operation runs and replaces them in its texts. An
 * OperationSecrets scope publishes its collection through a thread-local pointer, which
 * operationSecrets() hands to code that has values to add or diagnostics to mask. Sensitive values
 * are found by walking schema and value side by side.
 */
#include "internal/framework/secrets.h"

#include <algorithm>

namespace kelvor::framework {
namespace {

// Shorter values would turn status codes, numbers and common words into the mask text while hiding
// next to nothing.
constexpr std::size_t kMinSecretBytes = 4;

thread_local Secrets* tCurrent = nullptr;

// Null and unknown values hold no text and are skipped. Numbers, bools and map keys are not
// collected.
void addStrings(const Value& v, Secrets& out) {
  if (!v.isKnown()) return;
  switch (v.type().kind()) {
    case Type::Kind::String:
      out.add(v.asString());
      break;
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple:
      for (const Value& e : v.elements()) addStrings(e, out);
      break;
    case Type::Kind::Map:
    case Type::Kind::Object:
      for (const auto& [k, e] : v.entries()) addStrings(e, out);
      break;
    default:
      break;
  }
}

void addSensitiveAttributes(const std::map<std::string, Attribute>& attributes,
                            const std::map<std::string, NestedBlock>& blocks, const Value& object,
                            Secrets& out) {
  for (const auto& [name, attribute] : attributes) {
    const Value* v = object.attribute(name);
    if (v == nullptr) continue;
    // A sensitive attribute is taken whole, with every string below it; otherwise the walk goes
    // down to look for sensitive attributes inside.
    if (attribute.sensitive) {
      addStrings(*v, out);
    } else if (const NestedAttributes* n = attribute.nested.get()) {
      forEachObject(n->nesting, *v, Path(), [&](const Value& nested, const Path&) {
        addSensitiveAttributes(n->attributes, noBlocks(), nested, out);
      });
    }
  }
  for (const auto& [name, block] : blocks) {
    const Value* v = object.attribute(name);
    if (v == nullptr) continue;
    const NestedBlock& b = block;
    forEachObject(b.nesting, *v, Path(), [&](const Value& nested, const Path&) {
      addSensitiveAttributes(b.attributes, b.blocks, nested, out);
    });
  }
}

void replaceAll(std::string& text, const std::string& secret) {
  // The search resumes behind the inserted mask. Resuming at the same place with the secret
  // "sensitive" would find it again inside the mask and never end.
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + std::char_traits<char>::length(kSensitiveMask))) {
    text.replace(at, secret.size(), kSensitiveMask);
  }
}

}  // namespace

void Secrets::add(const std::string& secret) {
  // Counts bytes: "abc" is dropped, "abcd" is kept. This also keeps out the empty string, which
  // would match at every position.
  if (secret.size() < kMinSecretBytes) return;
  if (std::find(values_.begin(), values_.end(), secret) == values_.end()) values_.push_back(secret);
}

void Secrets::add(const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) add(s);
}

void Secrets::addSensitive(const Schema& schema, const Value& value) {
  addSensitiveAttributes(schema.attributes, schema.blocks, value, *this);
}

std::string Secrets::mask(std::string text) const {
  if (values_.empty()) return text;
  std::vector<std::string> longestFirst = values_;
  // With "pass" and "password1", replacing the shorter one first would break up the longer one and
  // leave "word1" readable.
  std::ranges::stable_sort(longestFirst, std::ranges::greater{},
                           [](const std::string& s) { return s.size(); });
  for (const std::string& secret : longestFirst) replaceAll(text, secret);
  return text;
}

void Secrets::mask(Diagnostics& diags) const {
  if (values_.empty()) return;
  Diagnostics masked;
  for (Diagnostic d : diags) {
    d.summary = mask(std::move(d.summary));
    d.detail = mask(std::move(d.detail));
    masked.add(std::move(d));
  }
  diags = std::move(masked);
}

Secrets* operationSecrets() {
  return tCurrent;
}

// Remembers the enclosing scope, if there is one. The pointer is per thread, so a scope must close
// on the thread that opened it, inner scopes before outer ones.
OperationSecrets::OperationSecrets() : outer_(tCurrent) {
  tCurrent = &secrets_;
}

OperationSecrets::~OperationSecrets() {
  // Restored before secrets_ is destroyed, so the pointer is not left dangling.
  tCurrent = outer_;
  if (outer_ != nullptr) outer_->add(secrets_.values());
}

}  // namespace kelvor::framework
