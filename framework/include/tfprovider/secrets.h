// Values no diagnostic may show: the strings held by attributes a schema marks sensitive, and what a
// provider declares secret (a credential read from the environment). Every operation collects them in
// its Scope as its values are decoded and encoded, and masks them in its diagnostics before the
// response leaves, so no message has to take care of its own.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tfprovider/diagnostics.h"
#include "tfprovider/schema.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

// What a masked value reads as, as Terraform shows sensitive values.
inline constexpr const char* kSensitiveMask = "(sensitive value)";

class Secrets {
 public:
  void add(const std::string& secret);
  void add(const std::vector<std::string>& secrets);
  // Every known string of the value's sensitive attributes, nested blocks and collections included.
  void addSensitive(const Schema& schema, const Value& value);
  // The names of the schema's sensitive attributes, nested ones included: a body that carries an
  // attribute under its own name has its value redacted by name, before any value is known.
  void addSensitiveNames(const Schema& schema);
  const std::vector<std::string>& values() const { return values_; }
  const std::set<std::string, std::less<>>& sensitiveNames() const { return names_; }

  // Replaces each secret wherever it occurs in a text, or in a summary or a detail, the longest first.
  // A secret is found in each form it travels in: as it is, escaped inside a JSON string (once or
  // twice, with or without HTML-safe escapes of < > &), URL-encoded, HTML-escaped (named, decimal or
  // hexadecimal entities), with every character \u-escaped, and escaped inside a Python repr().
  std::string mask(std::string text) const;
  void mask(Diagnostics& diags) const;

 private:
  struct LongestFirst {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  std::vector<std::string> values_;  // in the order first noted
  std::set<std::string> known_;
  std::set<std::string, LongestFirst> forms_;  // every form of every value
  std::set<std::string, std::less<>> names_;
};

// A JSON body as a log line may show it: the value of every member named by one of `names`, at any
// depth, replaced by the mask. A body that does not parse, or nests deeper than 1000 levels, is
// shown by its length only, since where its secrets are cannot be known.
std::string redactedBody(std::string_view body, const std::set<std::string, std::less<>>& names);
// The same with the names sensitiveNamesOnThread gives.
std::string redactedBody(std::string_view body);

}  // namespace tfprovider
