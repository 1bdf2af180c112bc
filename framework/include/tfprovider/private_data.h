// Private data: opaque bytes Terraform stores next to a resource and hands back on the next
// operation. Keys starting with "." belong to the framework.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tfprovider/diagnostics.h"

namespace tfprovider {

// The provider's part of a resource's private data: keys mapped to JSON texts.
class PrivateData {
 public:
  // The JSON text stored under `key`, if any.
  std::optional<std::string> get(const std::string& key) const;
  // Stores `json` (a JSON text) under `key`; an empty text removes the key. Keys starting with "."
  // and texts that are not JSON are refused.
  Diagnostics set(const std::string& key, std::string json);
  bool empty() const { return entries_.empty(); }
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  friend class PrivateState;
  std::map<std::string, std::string> entries_;
};

// The whole private data of a resource as it travels on the wire: provider keys and framework
// keys together.
class PrivateState {
 public:
  // Empty bytes are empty private data; anything else must be the wire form.
  static PrivateState decode(std::string_view bytes, Diagnostics& diags);
  // A JSON object with sorted keys and base64 values; no bytes at all when empty.
  std::string encode() const;

  PrivateData provider;
  std::map<std::string, std::string> framework;
};

}  // namespace tfprovider
