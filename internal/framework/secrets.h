// Values no diagnostic may show: the strings held by attributes a schema marks sensitive, and what a
// provider declares secret (a credential read from the environment). Every operation collects them as
// its values are decoded and encoded, and masks them in its diagnostics before the response leaves,
// so no message has to take care of its own.
#pragma once

#include <string>
#include <vector>

#include "internal/framework/diagnostics.h"
#include "internal/framework/schema.h"
#include "internal/framework/value/value.h"

namespace kelvor::framework {

// What a masked value reads as, as Terraform shows sensitive values.
inline constexpr const char* kSensitiveMask = "(sensitive value)";

class Secrets {
 public:
  void add(const std::string& secret);
  void add(const std::vector<std::string>& secrets);
  // Every known string of the value's sensitive attributes, nested blocks and collections included.
  void addSensitive(const Schema& schema, const Value& value);
  const std::vector<std::string>& values() const { return values_; }

  // Replaces each secret wherever it occurs in a text, or in a summary or a detail, the longest first.
  std::string mask(std::string text) const;
  void mask(Diagnostics& diags) const;

 private:
  std::vector<std::string> values_;
};

// The secrets of the operation the calling thread runs, while an OperationSecrets scope is open on
// it; nullptr otherwise.
Secrets* operationSecrets();

// Opens the calling thread's collection for one operation. A scope opened inside another one hands
// what it collected to the outer one when it closes.
class OperationSecrets {
 public:
  OperationSecrets();
  ~OperationSecrets();
  OperationSecrets(const OperationSecrets&) = delete;
  OperationSecrets& operator=(const OperationSecrets&) = delete;

  const Secrets& secrets() const { return secrets_; }

 private:
  Secrets secrets_;
  Secrets* outer_;
};

}  // namespace kelvor::framework
