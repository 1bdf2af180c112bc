#include "internal/http/pace.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>

namespace kelvor::http {
namespace {

std::optional<std::int64_t> wholeNumber(const Response& response, std::string_view name) {
  std::optional<std::string> value = headerValue(response.headers, name);
  if (!value) value = headerValue(response.headers, "X-" + std::string(name));
  if (!value) return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (value->empty() || ec != std::errc() || end != value->data() + value->size() || n < 0)
    return std::nullopt;
  return n;
}

// A reset beyond this many seconds is a Unix time rather than a wait.
constexpr std::int64_t kUnixTimeFrom = 1'000'000'000;

}  // namespace

RateHints rateHints(const Response& response) {
  RateHints hints{.retryAfter = retryAfter(response),
                  .remaining = wholeNumber(response, "RateLimit-Remaining")};
  if (const auto reset = wholeNumber(response, "RateLimit-Reset")) {
    const std::int64_t seconds = *reset >= kUnixTimeFrom ? *reset - std::time(nullptr) : *reset;
    if (seconds > 0) hints.reset = std::chrono::seconds(seconds);
  }
  return hints;
}

void PaceTiming::sleepFor(Clock::duration wait, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, wait, [] { return false; });
}

Pace::Pace(std::chrono::seconds maxPause, Timing timing) : maxPause_(maxPause), timing_(std::move(timing)) {}

int Pace::window() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(window_);
}

Pace::Clock::time_point Pace::heldUntil(Clock::time_point now) const {
  Clock::time_point until = pausedUntil_;
  if (allowance_ && *allowance_ <= 0 && allowanceRenewed_ > now) until = std::max(until, allowanceRenewed_);
  return until;
}

std::optional<Pace::Turn> Pace::wait(std::stop_token stop, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const Clock::time_point now = timing_.now();
    if (allowance_ && allowanceRenewed_ <= now) allowance_.reset();
    const bool late = now >= deadline;
    if (const Clock::time_point until = std::min(heldUntil(now), deadline); until > now) {
      lock.unlock();
      timing_.sleep(until - now, stop);
      lock.lock();
      continue;
    }
    if (late || inFlight_ < static_cast<int>(window_)) {
      ++inFlight_;
      if (allowance_) --*allowance_;
      return Turn{now};
    }
    const std::uint64_t seen = changes_;
    changed_.wait_until(lock, stop, deadline, [&] { return changes_ != seen; });
  }
  return std::nullopt;
}

std::chrono::seconds Pace::done(const Turn& turn, const Response* answer) {
  std::chrono::seconds pause{0};
  {
    std::lock_guard lock(mutex_);
    --inFlight_;
    const Clock::time_point now = timing_.now();
    if (answer != nullptr) {
      const RateHints hints = rateHints(*answer);
      // The requests still in flight may have been counted against what is reported, or not yet.
      if (hints.remaining) {
        allowance_ = *hints.remaining - inFlight_;
        allowanceRenewed_ = now + std::min(hints.reset.value_or(std::chrono::seconds(1)), maxPause_);
      }
      if (answer->status == 429) {
        pause = std::min(hints.retryAfter.value_or(hints.reset.value_or(kDefaultPause)), maxPause_);
        pausedUntil_ = std::max(pausedUntil_, now + pause);
        // The answers of one burst halve the window once: the requests sent before it was halved
        // found the service as the first 429 did.
        if (turn.started > lastDecrease_) {
          window_ = std::max(1.0, std::min(window_, inFlight_ + 1.0) / 2);
          lastDecrease_ = now;
        }
      } else if (answer->status < 500) {
        window_ = std::min<double>(kMaxInFlight, window_ + 1 / window_);
      }
    }
    ++changes_;
  }
  changed_.notify_all();
  return pause;
}

}  // namespace kelvor::http
