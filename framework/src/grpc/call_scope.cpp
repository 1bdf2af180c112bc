#include "grpc/call_scope.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace tfprovider {
namespace {

const log::Logger kLog("sdk.framework");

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

  void add(grpc::ServerContext* ctx, OperationCancellation* cancellation) {
    std::lock_guard lock(mutex_);
    calls_[ctx] = cancellation;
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
        for (const auto& [ctx, cancellation] : calls_) {
          if (ctx->IsCancelled() || ctx->deadline() <= now) cancellation->cancel();
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool asleep_ = false;
  std::map<grpc::ServerContext*, OperationCancellation*> calls_;
  std::thread thread_;
};

std::string requestId() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t hi = random(), lo = random();
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>(hi >> 16) & 0xFFFF, static_cast<unsigned>(hi) & 0x0FFF,
                (static_cast<unsigned>(lo >> 48) & 0x3FFF) | 0x8000,
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return text;
}

std::string pathText(const tfplugin6::AttributePath& path) {
  std::string out;
  for (const tfplugin6::AttributePath::Step& step : path.steps()) {
    if (step.has_attribute_name()) {
      if (!out.empty()) out += '.';
      out += step.attribute_name();
    } else if (step.has_element_key_string()) {
      out += "[" + nlohmann::json(step.element_key_string()).dump() + "]";
    } else {
      out += "[" + std::to_string(step.element_key_int()) + "]";
    }
  }
  return out;
}

}  // namespace

CallScope::CallScope(grpc::ServerContext* ctx, std::string_view rpc, const ProtoDiagnostics* diagnostics,
                     std::string_view typeKey, std::string_view typeName)
    : ctx_(ctx), diagnostics_(diagnostics), start_(std::chrono::steady_clock::now()) {
  if (log::enabled(log::Level::Error)) {
    log::Fields fields{{"tf_rpc", std::string(rpc)}, {"tf_req_id", requestId()}};
    if (!typeKey.empty()) fields.emplace_back(std::string(typeKey), std::string(typeName));
    fields_.emplace(std::move(fields));
    kLog.trace("Received request");
  }
  if (ctx_ != nullptr) CallWatcher::instance().add(ctx_, &cancellation_);
}

CallScope::~CallScope() {
  if (ctx_ != nullptr) CallWatcher::instance().remove(ctx_);
  if (diagnostics_ != nullptr && log::enabled(log::Level::Warn)) {
    for (const tfplugin6::Diagnostic& d : *diagnostics_) {
      const bool error = d.severity() == tfplugin6::Diagnostic::ERROR;
      log::Fields fields{{"diagnostic_summary", d.summary()}, {"diagnostic_detail", d.detail()}};
      if (d.has_attribute()) fields.emplace_back("diagnostic_attribute", pathText(d.attribute()));
      kLog.write(error ? log::Level::Error : log::Level::Warn,
                 error ? "Response contains error diagnostic" : "Response contains warning diagnostic",
                 fields);
    }
  }
  if (log::enabled(log::Level::Debug)) {
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    kLog.debug("Served request", {{"tf_req_duration_ms", took.count()}});
  }
}

}  // namespace tfprovider
