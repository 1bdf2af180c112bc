// The service's rate limit as a token bucket: `perSecond` tokens a second, at most `burst` of them saved
// up; each API request takes one or is answered 429.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::sandbox {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(double perSecond, int burst);

  struct Decision {
    bool allowed = true;
    // RateLimit-Limit, RateLimit-Remaining and RateLimit-Reset (seconds until the bucket is full),
    // and Retry-After (seconds until the next token) on a refusal.
    std::vector<std::pair<std::string, std::string>> headers;
  };
  Decision take(Clock::time_point now = Clock::now());

 private:
  const double perSecond_;
  const double burst_;
  std::mutex mutex_;
  double tokens_;
  Clock::time_point refilled_;
};

}  // namespace kelvor::sandbox
