// The cancellation of one gRPC call, as its handler hands it to the provider server: stopped when
// the client cancels the call or its deadline passes.
#pragma once

#include <grpcpp/grpcpp.h>

#include <stop_token>

namespace tfprovider {

class CallCancellation {
 public:
  explicit CallCancellation(grpc::ServerContext* ctx);
  ~CallCancellation();
  CallCancellation(const CallCancellation&) = delete;
  CallCancellation& operator=(const CallCancellation&) = delete;

  std::stop_token cancelled() const { return source_.get_token(); }

 private:
  grpc::ServerContext* ctx_;
  std::stop_source source_;
};

}  // namespace tfprovider
