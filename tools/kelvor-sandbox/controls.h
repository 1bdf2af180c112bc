// Test controls: the request journal, queued faults, the connection count, and changes to objects
// behind the API's back. Served only when the sandbox runs with --test-controls.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kelvor-sandbox/api.h"
#include "tools/kelvor-sandbox/store.h"

namespace kelvor::sandbox {

// What the next matching requests get instead of (or on top of) their normal answer.
struct Fault {
  std::string method;       // "*" matches every method
  std::string pathPattern;  // "*" matches any run of characters, "/" included
  std::int64_t remaining = 1;
  std::int64_t delayMs = 0;   // waits before answering
  bool drop = false;          // closes the connection without an answer; nothing is carried out
  std::optional<int> status;  // answers this instead of carrying the request out
  std::string body;           // of that answer
  std::string contentType;    // of that answer
  bool truncate = false;      // declares the whole answer's length but sends half of it, then closes
  bool carryOut = false;      // with status: carries the request out, then answers status instead
  std::optional<std::string> retryAfter;  // sent as the answer's Retry-After header
};

// "*" in `pattern` matches any run of characters; everything else matches itself.
bool globMatch(std::string_view pattern, std::string_view text);

class FaultQueue {
 public:
  void add(Fault fault);
  // The first queued fault that matches, counted as used once.
  std::optional<Fault> take(std::string_view method, std::string_view path);
  Json list() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<Fault> faults_;
};

struct JournalEntry {
  std::string method;
  std::string target;  // path and query as sent
  Json headers;        // lower-case name to value; repeated headers joined with ", "
  std::string body;
  int status = 0;  // of the answer; 0 while pending or when the connection was dropped
};

class Journal {
 public:
  // Returns the entry's sequence number, for finish().
  std::uint64_t record(JournalEntry entry);
  void finish(std::uint64_t sequence, int status);
  // Bodies appear as text (invalid UTF-8 replaced) and as base64 of the exact bytes.
  Json list() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint64_t firstSequence_ = 0;
  std::vector<JournalEntry> entries_;
};

class Controls {
 public:
  // `path` is the part after "/_sandbox".
  Reply handle(Api& api, std::string_view method, std::string_view path, std::string_view body);

  Journal journal;
  FaultQueue faults;
  std::atomic<std::uint64_t> connectionsOpened{0};

 private:
  Reply addFault(std::string_view body);
};

}  // namespace kelvor::sandbox
