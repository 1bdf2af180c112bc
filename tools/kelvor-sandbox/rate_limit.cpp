#include "tools/kelvor-sandbox/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace kelvor::sandbox {
namespace {

// Whole seconds, rounded up: a client that waits this long finds what was promised.
std::string secondsUp(double seconds) {
  return std::to_string(static_cast<long>(std::ceil(std::max(seconds, 0.0))));
}

}  // namespace

RateLimit::RateLimit(double perSecond, int burst)
    : perSecond_(perSecond), burst_(std::max(burst, 1)), tokens_(burst_), refilled_(Clock::now()) {}

RateLimit::Decision RateLimit::take(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (now > refilled_) {
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - refilled_).count() * perSecond_);
    refilled_ = now;
  }
  Decision decision;
  decision.allowed = tokens_ >= 1;
  if (decision.allowed) tokens_ -= 1;
  decision.headers = {{"RateLimit-Limit", std::to_string(static_cast<long>(burst_))},
                      {"RateLimit-Remaining", std::to_string(static_cast<long>(std::floor(tokens_)))},
                      {"RateLimit-Reset", secondsUp((burst_ - tokens_) / perSecond_)}};
  if (!decision.allowed) {
    // At least a second: Retry-After has no finer unit, and zero would mean "now".
    decision.headers.emplace_back("Retry-After", secondsUp(std::max((1 - tokens_) / perSecond_, 1.0)));
  }
  return decision;
}

}  // namespace kelvor::sandbox
