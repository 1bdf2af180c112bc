// The cancellation of one gRPC call, as its handler hands it to the provider server: stopped when
// the client cancels the call or its deadline passes.
#pragma once

#include <grpcpp/grpcpp.h>

#include <stop_token>

namespace tfprovider {

class CallScope {
 public:
  explicit CallScope(grpc::ServerContext* ctx);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  std::stop_token cancelled() const { return source_.get_token(); }

 private:
  grpc::ServerContext* ctx_;
  std::stop_source source_;
};

}  // namespace tfprovider
