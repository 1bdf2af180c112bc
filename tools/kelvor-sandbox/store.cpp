#include "tools/kelvor-sandbox/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelvor::sandbox {
namespace {

constexpr int kFormatVersion = 1;

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool readCollection(const std::string& name, const Json& in, Collection& out, std::string* error) {
  const std::string where = "collection \"" + name + "\": ";
  if (!in.is_object() || !in.contains("next_id") || !in["next_id"].is_number_integer() ||
      !in.contains("objects") || !in["objects"].is_array()) {
    return fail(error, where + "expected {\"next_id\": integer, \"objects\": [...]}");
  }
  out.nextId = in["next_id"].get<std::int64_t>();
  if (out.nextId < 1) return fail(error, where + "next_id must be at least 1");
  for (const Json& object : in["objects"]) {
    if (!object.is_object() || !object.contains("id") || !object["id"].is_number_integer() ||
        !object.contains("data") || !object["data"].is_object() || !object.contains("internal") ||
        !object["internal"].is_object()) {
      return fail(error, where + "each object needs an integer id, a data object and an internal object");
    }
    const auto id = object["id"].get<std::int64_t>();
    if (id < 1 || id >= out.nextId) return fail(error, where + "id " + std::to_string(id) + " out of range");
    if (!out.entries.emplace(id, Entry{object["data"], object["internal"]}).second) {
      return fail(error, where + "id " + std::to_string(id) + " appears twice");
    }
  }
  return true;
}

Json toJson(const State& state) {
  Json collections = Json::object();
  for (const auto& [name, collection] : state.collections) {
    Json objects = Json::array();
    for (const auto& [id, entry] : collection.entries) {
      objects.push_back({{"id", id}, {"data", entry.data}, {"internal", entry.internal}});
    }
    collections[name] = {{"next_id", collection.nextId}, {"objects", std::move(objects)}};
  }
  return {{"version", kFormatVersion}, {"collections", std::move(collections)}};
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<State> loadState(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (!std::filesystem::exists(file)) return State{};
    fail(error, "cannot read " + file.string());
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  const Json doc = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    fail(error, file.string() + " is not valid JSON");
    return std::nullopt;
  }
  if (!doc.is_object() || doc.value("version", 0) != kFormatVersion || !doc.contains("collections") ||
      !doc["collections"].is_object()) {
    fail(error, file.string() + ": expected {\"version\": 1, \"collections\": {...}}");
    return std::nullopt;
  }
  State state;
  for (const auto& [name, collection] : doc["collections"].items()) {
    std::string reason;
    if (!readCollection(name, collection, state.collections[name], &reason)) {
      fail(error, file.string() + ": " + reason);
      return std::nullopt;
    }
  }
  return state;
}

bool saveState(const State& state, const std::filesystem::path& file, std::string* error) {
  const std::string bytes = toJson(state).dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::filesystem::path temp = file;
  temp += ".tmp-" + std::to_string(::getpid());

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(error, "cannot write " + temp.string() + ": " + std::strerror(errno));
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = written && closed ? errno : writeErrno;
    ::unlink(temp.c_str());
    return fail(error, "cannot write " + file.string() + ": " + std::strerror(err));
  }
  return true;
}

}  // namespace kelvor::sandbox
