// One pace for every request a process sends to one service. A 429, or an answer saying the service's
// allowance is used up, holds back every request of the process, not only the one that got it; and the
// number of requests in flight adapts as TCP's window does: halved after a 429, one more after a
// window's worth of successes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "internal/http/http.h"

namespace kelvor::http {

// What an answer says about the service's rate limit.
struct RateHints {
  std::optional<std::chrono::seconds> retryAfter;  // Retry-After
  // RateLimit-Remaining (or X-RateLimit-Remaining): requests the current allowance still grants.
  std::optional<std::int64_t> remaining;
  // RateLimit-Reset (or X-RateLimit-Reset): seconds until the allowance is whole again, given as a
  // number of seconds or, as some services send the X- form, as a Unix time.
  std::optional<std::chrono::seconds> reset;
};
RateHints rateHints(const Response& response);

// How a pace reads the time and waits for it; tests replace both so that nothing sleeps.
struct PaceTiming {
  using Clock = std::chrono::steady_clock;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(Clock::duration, std::stop_token)> sleep = sleepFor;
  // Sleeps for `wait`, but not past a stop.
  static void sleepFor(Clock::duration wait, std::stop_token stop);
};

class Pace {
 public:
  using Clock = PaceTiming::Clock;
  using Timing = PaceTiming;

  // The most requests ever in flight at once, and where the window starts.
  static constexpr int kMaxInFlight = 64;
  // How long a 429 that names no wait holds requests back.
  static constexpr std::chrono::seconds kDefaultPause{2};

  // No pause is longer than `maxPause`, whatever the service asks for.
  explicit Pace(std::chrono::seconds maxPause, Timing timing = {});

  // A request's turn: when it began, to tell a 429 of a new burst from one of a burst already slowed.
  struct Turn {
    Clock::time_point started;
  };

  // Waits until the process may send one more request: no pause in effect, and room in the window;
  // at `deadline`, the turn comes whatever the pace says. Nothing when `stop` is requested first,
  // which ends the wait at once.
  std::optional<Turn> wait(std::stop_token stop, Clock::time_point deadline);
  // Ends a turn with the answer it got, or none when no answer came; the pause a 429 sets, or zero.
  std::chrono::seconds done(const Turn& turn, const Response* answer);

  // How many requests may be in flight at once now.
  int window() const;
  Clock::time_point now() const { return timing_.now(); }

 private:
  // The time before which no request may start; now or earlier when none.
  Clock::time_point heldUntil(Clock::time_point now) const;

  const std::chrono::seconds maxPause_;
  const Timing timing_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t changes_ = 0;
  int inFlight_ = 0;
  double window_ = kMaxInFlight;
  Clock::time_point pausedUntil_{};
  Clock::time_point lastDecrease_ = Clock::time_point::min();
  // The allowance the service last reported, less the requests sent since, until it is renewed.
  std::optional<std::int64_t> allowance_;
  Clock::time_point allowanceRenewed_{};
};

}  // namespace kelvor::http
