#include "tfprovider/private_data.h"

#include <array>
#include <nlohmann/json.hpp>

namespace tfprovider {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                   static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const auto n =
        (static_cast<unsigned char>(in[i]) << 16) | (two ? static_cast<unsigned char>(in[i + 1]) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += two ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view in) {
  std::array<int, 256> table;
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = in[i + j];
      if (c == '=' && i + 4 == in.size() && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[j] = table[static_cast<unsigned char>(c)];
      if (v[j] < 0) return std::nullopt;
    }
    const auto n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

void addDecodeError(Diagnostics& diags, const std::string& problem) {
  diags.addError(
      "Error Decoding Private State",
      "An error was encountered when decoding private state: " + problem +
          ".\n\nThis is always a problem with Terraform or the provider framework. Please report this to "
          "the provider developer.");
}

}  // namespace

std::optional<std::string> PrivateData::get(const std::string& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

Diagnostics PrivateData::set(const std::string& key, std::string json) {
  Diagnostics diags;
  if (!key.empty() && key[0] == '.') {
    diags.addError(
        "Restricted Resource Private State Key",
        "Using a period ('.') as first character of a key in the resource private state map is reserved "
        "for the framework. The key \"" +
            key + "\" cannot be used.");
    return diags;
  }
  if (json.empty()) {
    entries_.erase(key);
    return diags;
  }
  if (!nlohmann::json::accept(json)) {
    diags.addError("Invalid JSON In Resource Private State",
                   "The value stored under \"" + key + "\" in the resource private state is not valid JSON.");
    return diags;
  }
  entries_.insert_or_assign(key, std::move(json));
  return diags;
}

PrivateState PrivateState::decode(std::string_view bytes, Diagnostics& diags) {
  PrivateState state;
  if (bytes.empty()) return state;
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    addDecodeError(diags, "the data is not a JSON object");
    return {};
  }
  for (const auto& [key, encoded] : j.items()) {
    std::optional<std::string> value;
    if (encoded.is_string()) value = base64Decode(encoded.get_ref<const std::string&>());
    if (!value) {
      addDecodeError(diags, "the value of \"" + key + "\" is not base64 text");
      return {};
    }
    if (!key.empty() && key[0] == '.') {
      state.framework.emplace(key, std::move(*value));
    } else {
      state.provider.entries_.emplace(key, std::move(*value));
    }
  }
  return state;
}

std::string PrivateState::encode() const {
  if (provider.empty() && framework.empty()) return "";
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : framework) j[k] = base64Encode(v);
  for (const auto& [k, v] : provider.entries()) j[k] = base64Encode(v);
  return j.dump();
}

}  // namespace tfprovider
