#include "grpc/call_cancellation.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tfprovider {
namespace {

// gRPC's synchronous API tells a handler of a cancelled call only when asked, so one thread asks
// for every call in flight, often enough that a cancelled HTTP request stops at once to a person.
// It keeps ticking for a while after the last call, so that calls in quick succession do not each
// have to wake it.
class CallWatcher {
 public:
  static CallWatcher& instance() {
    // Never destroyed: its thread runs until the process ends.
    static CallWatcher* watcher = new CallWatcher;
    return *watcher;
  }

  void add(grpc::ServerContext* ctx, std::stop_source cancellation) {
    std::lock_guard lock(mutex_);
    calls_[ctx] = std::move(cancellation);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    if (asleep_) wake_.notify_one();
  }

  // After this, the call is never looked at again: its handler may return.
  void remove(grpc::ServerContext* ctx) {
    std::lock_guard lock(mutex_);
    calls_.erase(ctx);
  }

 private:
  static constexpr auto kTick = std::chrono::milliseconds(50);
  static constexpr int kIdleTicks = 20;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      asleep_ = true;
      wake_.wait(lock, [this] { return !calls_.empty(); });
      asleep_ = false;
      for (int idle = 0; idle < kIdleTicks;) {
        wake_.wait_for(lock, kTick);
        idle = calls_.empty() ? idle + 1 : 0;
        const auto now = std::chrono::system_clock::now();
        for (auto& [ctx, cancellation] : calls_) {
          if (ctx->IsCancelled() || ctx->deadline() <= now) cancellation.request_stop();
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool asleep_ = false;
  std::map<grpc::ServerContext*, std::stop_source> calls_;
  std::thread thread_;
};

}  // namespace

bool CallGate::enter(std::stop_token cancelled) {
  std::unique_lock lock(mutex_);
  const std::uint64_t stops = stops_;
  if (!changed_.wait(lock, cancelled, [&] { return free_ > 0 || stops_ != stops; }) || stops_ != stops) {
    return false;
  }
  --free_;
  return true;
}

void CallGate::leave() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_all();
}

void CallGate::stopWaiting() {
  {
    std::lock_guard lock(mutex_);
    ++stops_;
  }
  changed_.notify_all();
}

CallCancellation::CallCancellation(grpc::ServerContext* ctx, CallGate* gate) : ctx_(ctx) {
  if (ctx_ != nullptr) CallWatcher::instance().add(ctx_, source_);
  if (gate == nullptr) return;
  if (gate->enter(source_.get_token())) {
    gate_ = gate;
  } else {
    source_.request_stop();
  }
}

CallCancellation::~CallCancellation() {
  if (gate_ != nullptr) gate_->leave();
  if (ctx_ != nullptr) CallWatcher::instance().remove(ctx_);
}

}  // namespace tfprovider
