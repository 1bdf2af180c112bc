#include "internal/provider/bulk_read.h"

#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"

namespace kelvor::provider {
namespace {

// One object is known by one key however its id is written ("042", "+42" and 42 alike).
std::string keyOf(std::string_view id) {
  return canonicalID(id).value_or(std::string(id));
}

}  // namespace

Result<void, Error> listCollection(const Client& c, std::stop_token stop, std::string_view collection,
                                   const ObjectSink& each) {
  // A failed listing costs nothing but the reads by id it would have saved: it is not tried again,
  // so an account too large to list is downloaded at most once.
  Client once = c;
  once.MaxRetries = 0;
  return once.Do(stop, "GET", collection, nullptr, &each);
}

std::optional<json::Object> BulkReads::find(const Client& c, std::stop_token stop,
                                            std::string_view collection, std::string_view id) {
  std::unique_lock lock(mutex_);
  auto it = listings_.find(collection);
  if (it == listings_.end()) it = listings_.emplace(std::string(collection), Listing{}).first;
  Listing& listing = it->second;
  const Clock::time_point now = Clock::now();
  if (listing.state == State::Listed && now - listing.listedAt > kMaxAge) {
    listing.state = State::Idle;
    listing.objects.clear();
  }
  if (listing.state == State::Idle) {
    while (!listing.reads.empty() && now - listing.reads.front() > kReadWindow) listing.reads.pop_front();
    listing.reads.push_back(now);
    if (listing.reads.size() < kListAfter) return std::nullopt;

    listing.state = State::Listing;
    listing.reads.clear();
    const std::uint64_t generation = listing.generation;
    lock.unlock();
    std::map<std::string, json::Object, std::less<>> objects;
    bool full = false;  // the listing was broken off with kMaxListed objects: they answer, the rest go by id
    const ObjectSink keep = [&](json::Object&& object) {
      if (objects.size() >= kMaxListed) {
        full = true;
        return false;
      }
      if (const Result<std::string> listedID = answerID(object))
        objects.emplace(*listedID, std::move(object));
      return true;
    };
    const bool listed = static_cast<bool>(listCollection(c, stop, collection, keep)) || full;
    lock.lock();
    // A write while it was listed may not show in it.
    if (listing.generation == generation) {
      listing.state = listed ? State::Listed : State::Failed;
      listing.objects = std::move(objects);
      listing.listedAt = Clock::now();
    }
    changed_.notify_all();
  } else if (listing.state == State::Listing) {
    changed_.wait(lock, stop, [&] { return listing.state != State::Listing; });
  }
  if (listing.state != State::Listed) return std::nullopt;
  const auto found = listing.objects.find(keyOf(id));
  if (found == listing.objects.end()) return std::nullopt;
  return found->second;
}

void BulkReads::wrote(std::string_view collection) {
  {
    std::lock_guard lock(mutex_);
    const auto it = listings_.find(collection);
    if (it == listings_.end()) return;
    Listing& listing = it->second;
    ++listing.generation;
    listing.state = State::Idle;
    listing.reads.clear();
    listing.objects.clear();
  }
  changed_.notify_all();
}

Result<void, Error> readObject(const Client& c, std::stop_token stop, std::string_view collection,
                               const std::string& id, const std::string& path, json::Object& answer) {
  if (c.Bulk) {
    if (std::optional<json::Object> listed = c.Bulk->find(c, stop, collection, id)) {
      answer = std::move(*listed);
      return {};
    }
  }
  return c.Do(stop, "GET", path, nullptr, &answer);
}

WriteGuard::WriteGuard(const Client& c, std::string_view collection)
    : bulk_(c.Bulk), collection_(collection) {
  if (bulk_) bulk_->wrote(collection_);
}

WriteGuard::~WriteGuard() {
  if (bulk_) bulk_->wrote(collection_);
}

}  // namespace kelvor::provider
