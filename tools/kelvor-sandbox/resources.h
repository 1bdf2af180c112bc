// What each kind of object accepts, fills in, keeps to itself and shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kelvor-sandbox/store.h"
#include "tools/kelvor-sandbox/validation.h"

namespace kelvor::sandbox {

class Resource {
 public:
  virtual ~Resource() = default;

  // The path segment under /api/v1 and the key of the collection in the state.
  virtual std::string_view collection() const = 0;
  virtual std::span<const Field> fields() const = 0;
  // Members that only the service sets; a body that sends them is not refused, they are ignored.
  virtual std::span<const std::string_view> computedKeys() const = 0;

  // Fills service-side values and moves write-only members out of sight, after the body has been merged.
  virtual void prepare(Entry& entry, bool create) const = 0;
  // Rules that span members or need the merged object; runs after prepare.
  virtual void checkObject(const Entry&, FieldErrors&) const {}
  // Why the object cannot coexist with the others of its collection (status 409), if it cannot.
  virtual std::optional<std::string> conflict(const Collection&, std::int64_t /*id*/, const Entry&) const {
    return std::nullopt;
  }
  // The answer for an object; `created` adds what is issued once, in the create answer only.
  Json answer(std::int64_t id, const Entry& entry, const std::string& baseUrl, bool created) const;

 protected:
  virtual void addComputed(Json& answer, const Entry& entry, const std::string& baseUrl,
                           bool created) const = 0;
};

// The resource served under that path segment, or nullptr.
const Resource* findResource(std::string_view collection);

// A destination shown without giving it away: a URL keeps its scheme and host, an address its first
// letter and domain, anything else its last four characters.
std::string maskDestination(std::string_view destination);

// Random bytes from the system's generator, in lower-case hex.
std::string randomHex(std::size_t bytes);

}  // namespace kelvor::sandbox
