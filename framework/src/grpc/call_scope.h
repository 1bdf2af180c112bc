// What every protocol call runs inside: one collection of secrets for all its log lines, its log
// fields (tf_rpc, tf_req_id, the resource or data source type) and timing, the logging of the
// diagnostics it answers with, and a cancellation that follows the gRPC call's own (cancelled by
// the client or past its deadline).
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "tfprovider/cancellation.h"
#include "tfprovider/log.h"
#include "proto/tfplugin6.pb.h"
#include "tfprovider/secrets.h"

namespace tfprovider {

using ProtoDiagnostics = google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>;

class CallScope {
 public:
  // `typeKey` is "tf_resource_type" or "tf_data_source_type", or empty for calls about no type.
  // The diagnostics are read when the scope closes.
  CallScope(grpc::ServerContext* ctx, std::string_view rpc, const ProtoDiagnostics* diagnostics,
            std::string_view typeKey = {}, std::string_view typeName = {});
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  grpc::ServerContext* ctx_;
  const ProtoDiagnostics* diagnostics_;
  std::chrono::steady_clock::time_point start_;
  OperationSecrets secrets_;
  OperationCancellation cancellation_;
  std::optional<log::OperationFields> fields_;
};

}  // namespace tfprovider
