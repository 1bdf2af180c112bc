// The cancellation of one gRPC call, as its handler hands it to the provider server: stopped when
// the client cancels the call or its deadline passes.
#pragma once

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace tfprovider {

// The bound on calls served side by side. A call past it waits for a place, cancellably; stopWaiting
// (the provider is being stopped) ends the wait of every call waiting then, each of which goes on
// already cancelled. The bound is kept here rather than as gRPC's bound on streams, which would hold
// StopProvider itself back behind the calls it is meant to stop.
class CallGate {
 public:
  explicit CallGate(int places) : free_(places) {}

  // A place, or false when the call was cancelled or stopWaiting was called first.
  bool enter(std::stop_token cancelled);
  void leave();
  void stopWaiting();

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int free_;
  std::uint64_t stops_ = 0;
};

class CallCancellation {
 public:
  // With a gate, the call first waits for a place in it; a call that gets none is cancelled at once.
  explicit CallCancellation(grpc::ServerContext* ctx, CallGate* gate = nullptr);
  ~CallCancellation();
  CallCancellation(const CallCancellation&) = delete;
  CallCancellation& operator=(const CallCancellation&) = delete;

  std::stop_token cancelled() const { return source_.get_token(); }

 private:
  grpc::ServerContext* ctx_;
  std::stop_source source_;
  CallGate* gate_ = nullptr;  // set while the call holds a place in it
};

}  // namespace tfprovider
