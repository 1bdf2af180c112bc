// Reads served in bulk. A refresh reads every object of a configuration, one request each; once
// enough reads of one collection arrive close together, the collection is listed once instead and
// each read is answered from the listing. An object the listing lacks is read by its id, so absence
// from a listing never removes anything; a write to a collection makes later reads of it fresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/json/json.h"
#include "internal/provider/client.h"

namespace kelvor::provider {

class BulkReads {
 public:
  using Clock = std::chrono::steady_clock;

  // A collection is listed once this many reads of it have arrived within kReadWindow: fewer cost
  // less one by one than a listing of an account that may hold many more objects.
  static constexpr std::size_t kListAfter = 8;
  static constexpr std::chrono::seconds kReadWindow{2};
  // A listing answers reads for this long; reads after it list again, when enough of them arrive.
  static constexpr std::chrono::seconds kMaxAge{30};
  // Objects of a listing beyond this are not kept; their reads go by id.
  static constexpr std::size_t kMaxListed = 20000;

  // The object `id` of `collection` from a listing, when reads of it come in bulk; nothing when the
  // caller is to read it by id. Waiting for a listing another read started ends at once on `stop`.
  std::optional<json::Object> find(const Client& c, std::stop_token stop, std::string_view collection,
                                   std::string_view id);
  // Called before and after a write to `collection` through this process.
  void wrote(std::string_view collection);

 private:
  enum class State { Idle, Listing, Listed, Failed };
  struct Listing {
    State state = State::Idle;
    std::deque<Clock::time_point> reads;  // within kReadWindow, while idle
    std::map<std::string, json::Object, std::less<>> objects;
    Clock::time_point listedAt{};
    std::uint64_t generation = 0;  // counts the writes
  };

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<std::string, Listing, std::less<>> listings_;
};

// Lists `collection`, one object at a time. The one place the bulk reads meet the client's listing.
Result<void, Error> listCollection(const Client& c, std::stop_token stop, std::string_view collection,
                                   const ObjectSink& each);

// Marks a write to a collection for as long as it lives: reads after it, and listings begun while it
// is under way, do not answer from a listing taken before.
class WriteGuard {
 public:
  WriteGuard(const Client& c, std::string_view collection);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  std::shared_ptr<BulkReads> bulk_;
  std::string collection_;
};

// Reads the object `id` of `collection` into `answer`: from a listing when c reads in bulk, else by
// GET `path`.
Result<void, Error> readObject(const Client& c, std::stop_token stop, std::string_view collection,
                               const std::string& id, const std::string& path, json::Object& answer);

}  // namespace kelvor::provider
