// The sandbox's objects: what it serves, what it keeps to itself, and the file they live in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelvor::sandbox {

using Json = nlohmann::json;

struct Entry {
  Json data = Json::object();      // the object as the API shows it, without computed keys
  Json internal = Json::object();  // issued secrets and other values never shown as they are
};

struct Collection {
  std::int64_t nextId = 1;
  std::map<std::int64_t, Entry> entries;  // ordered by id, the order of every listing
};

// Collections keyed by their path segment ("monitors", "channels", "status-pages", "servers").
struct State {
  std::map<std::string, Collection> collections;
};

// A missing file is an empty state; an unreadable or malformed one is an error (nullopt).
std::optional<State> loadState(const std::filesystem::path& file, std::string* error);

// Replaces the file atomically (a private temporary file next to it, flushed, then renamed), readable by
// the owner only since it holds passwords and agent tokens.
bool saveState(const State& state, const std::filesystem::path& file, std::string* error);

}  // namespace kelvor::sandbox
