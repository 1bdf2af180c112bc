// The service's HTTP JSON API under /api/v1, independent of any transport.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/kelvor-sandbox/resources.h"
#include "tools/kelvor-sandbox/store.h"

namespace kelvor::sandbox {

struct ApiRequest {
  std::string_view method;
  std::string_view path;           // decoded, without the query
  std::string_view authorization;  // the Authorization header, empty when absent
  std::string_view body;
};

struct Reply {
  int status = 200;
  std::string body;  // empty for none
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string contentType = "application/json";
};

// An answer {"detail": detail} with that status.
Reply detailReply(int status, std::string_view detail);
Reply jsonReply(int status, const Json& body);

class Api {
 public:
  // With a non-empty `dataFile`, every change is written to it before it is answered.
  Api(State state, std::string apiKey, std::string baseUrl, std::filesystem::path dataFile);

  Reply handle(const ApiRequest& request);

  // Behind the API's back, for tests: drop every object and restart the ids at 1; delete one object;
  // merge members into one object as they are, without any check.
  Reply reset();
  Reply removeObject(std::string_view collection, std::string_view id);
  Reply patchObject(std::string_view collection, std::string_view id, std::string_view body);
  // The id the collection's next create issues, {"next_id": N}: above every id issued so far, so none
  // is reused. Ids past 2^53 show whether a client keeps them exactly.
  Reply setNextId(std::string_view collection, std::string_view body);
  // Whole numbers the service raises a smaller stored value to, as a plan's minimum does:
  // {"interval_minutes": 3} for the collection's objects, on every create and update until a reset.
  Reply setMinimums(std::string_view collection, std::string_view body);

 private:
  bool authorized(std::string_view header) const;
  Reply list(const Resource& resource);
  Reply create(const Resource& resource, std::string_view body);
  Reply read(const Resource& resource, std::int64_t id);
  Reply update(const Resource& resource, std::int64_t id, std::string_view body);
  Reply remove(const Resource& resource, std::int64_t id);
  // Applies `change` to the state (to a copy first when changes are persisted) and keeps the result only
  // when the change answers with success and, with a data file, the file was written.
  template <class Change>
  Reply commit(Change change);
  // Raises the members of `data` that are below the collection's minimums.
  void applyMinimums(const Resource& resource, Json& data);

  const std::string apiKey_;
  const std::string baseUrl_;
  const std::filesystem::path dataFile_;
  std::mutex mutex_;
  State state_;
  std::map<std::string, Json, std::less<>> minimums_;  // by collection
};

}  // namespace kelvor::sandbox
