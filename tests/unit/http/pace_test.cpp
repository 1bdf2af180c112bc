#include "internal/http/pace.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace kelvor::http {
namespace {

using std::chrono::seconds;
using Clock = Pace::Clock;

// A pace on a clock that only its pauses move on, with the pauses recorded.
struct RecordingPace {
  RecordingPace()
      : pace(seconds(60), Pace::Timing{.now = [this] { return clock; },
                                       .sleep =
                                           [this](Clock::duration d, std::stop_token) {
                                             paused.push_back(std::chrono::duration_cast<seconds>(d));
                                             clock += d;
                                           }}) {}
  Clock::time_point clock = Clock::now();
  std::vector<seconds> paused;
  Pace pace;

  seconds end(const Pace::Turn& t, const Response& r) { return pace.done(t, &r); }

  Pace::Turn turn() {
    const auto t = pace.wait({}, clock + std::chrono::hours(1));
    EXPECT_TRUE(t);
    return t.value_or(Pace::Turn{});
  }
};

Response answer(long status, std::vector<Header> headers = {}) {
  return Response{.status = status, .headers = std::move(headers), .body = ""};
}

TEST(RateHints, ReadTheStandardAndTheXHeaders) {
  const RateHints standard =
      rateHints(answer(429, {{"Retry-After", "7"}, {"RateLimit-Remaining", "0"}, {"RateLimit-Reset", "12"}}));
  EXPECT_EQ(standard.retryAfter, seconds(7));
  EXPECT_EQ(standard.remaining, 0);
  EXPECT_EQ(standard.reset, seconds(12));

  // Some services give the X- form's reset as a Unix time.
  const std::string at = std::to_string(std::time(nullptr) + 30);
  const RateHints x = rateHints(answer(200, {{"x-ratelimit-remaining", "41"}, {"X-RateLimit-Reset", at}}));
  EXPECT_EQ(x.remaining, 41);
  ASSERT_TRUE(x.reset);
  EXPECT_GE(*x.reset, seconds(28));
  EXPECT_LE(*x.reset, seconds(30));

  const RateHints junk = rateHints(answer(429, {{"RateLimit-Remaining", "-1"}, {"RateLimit-Reset", "soon"}}));
  EXPECT_FALSE(junk.retryAfter || junk.remaining || junk.reset);
}

TEST(Pace, A429PausesEveryRequestAndHalvesTheWindowOncePerBurst) {
  RecordingPace p;
  std::vector<Pace::Turn> burst;
  for (int i = 0; i < 8; ++i) burst.push_back(p.turn());
  EXPECT_EQ(p.pace.done(burst[0], nullptr), seconds(0));
  EXPECT_EQ(p.end(burst[1], answer(200)), seconds(0));
  // The first 429 halves what was in flight with it (six).
  const Response throttled = answer(429, {{"Retry-After", "5"}});
  EXPECT_EQ(p.end(burst[2], throttled), seconds(5));
  EXPECT_EQ(p.pace.window(), 3);
  // The rest of the burst was sent before the service was heard: no further halving.
  for (int i = 3; i < 8; ++i) p.end(burst[i], throttled);
  EXPECT_EQ(p.pace.window(), 3);
  EXPECT_TRUE(p.paused.empty());

  // Every request waits out the pause, not only the ones that got the 429.
  const Pace::Turn next = p.turn();
  EXPECT_EQ(p.paused, std::vector<seconds>{seconds(5)});
  // A 429 without a wait pauses by its reset, else by the default; never past the cap.
  EXPECT_EQ(p.end(next, throttled), seconds(5));
  EXPECT_EQ(p.pace.window(), 1);
  EXPECT_EQ(p.end(p.turn(), answer(429, {{"RateLimit-Reset", "9"}})), seconds(9));
  EXPECT_EQ(p.end(p.turn(), answer(429)), Pace::kDefaultPause);
  EXPECT_EQ(p.end(p.turn(), answer(429, {{"Retry-After", "3600"}})), seconds(60));

  // Successes widen the window again, one a window's worth at a time.
  for (int i = 0; i < 3; ++i) p.end(p.turn(), answer(200));
  EXPECT_EQ(p.pace.window(), 2);
}

TEST(Pace, AnAllowanceUsedUpHoldsRequestsUntilItIsRenewed) {
  RecordingPace p;
  const Pace::Turn first = p.turn();
  const Pace::Turn second = p.turn();
  // One more allowed, but the request still in flight may take it.
  p.end(first, answer(200, {{"RateLimit-Remaining", "1"}, {"RateLimit-Reset", "4"}}));
  p.turn();
  EXPECT_EQ(p.paused, std::vector<seconds>{seconds(4)});
  p.end(second, answer(200, {{"RateLimit-Remaining", "5"}, {"RateLimit-Reset", "4"}}));
  p.turn();
  EXPECT_EQ(p.paused.size(), 1u);
}

TEST(Pace, EveryWaitEndsAtOnceOnStopAndAtItsDeadline) {
  const auto stopped = [](Pace& pace) {
    std::stop_source stop;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
    });
    const bool turn = pace.wait(stop.get_token(), Clock::now() + std::chrono::hours(1)).has_value();
    stopper.join();
    return !turn;
  };
  // Waiting for room in the window.
  Pace full(seconds(60));
  for (int i = 0; i < Pace::kMaxInFlight; ++i) ASSERT_TRUE(full.wait({}, Clock::now()));
  EXPECT_TRUE(stopped(full));

  // Waiting out a pause, unless the deadline has come.
  Pace paused(seconds(60));
  const Response throttled = answer(429, {{"Retry-After", "60"}});
  paused.done(*paused.wait({}, Clock::now()), &throttled);
  EXPECT_TRUE(stopped(paused));
  EXPECT_TRUE(paused.wait({}, Clock::now()));
}

}  // namespace
}  // namespace kelvor::http
