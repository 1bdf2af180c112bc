// One call as the conversion stage runs it: the operation's scope, opened before anything of the
// request is read and installed on the calling thread until the call ends, and the lines that frame
// the call in the log (its receipt, the diagnostics it answers with, its duration, then the lines
// held until it ended).
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string_view>

#include "server/server.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/scope.h"

namespace tfprovider::convert {

inline constexpr std::string_view kResourceType = "tf_resource_type";
inline constexpr std::string_view kDataSourceType = "tf_data_source_type";
inline constexpr std::string_view kListResourceType = "tf_list_resource_type";

class Call {
 public:
  // `typeKey` is one of the keys above, or empty for calls about no type. `cancelled` is stopped by
  // the transport when its caller gives up on the call.
  Call(server::Server& server, std::string_view rpc, std::stop_token cancelled, std::string_view typeKey = {},
       std::string_view typeName = {});
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Ends a call that answers with `resp` and its diagnostics.
  template <class Response>
  Response answer(Response resp) {
    logDiagnostics(resp.diagnostics);
    end();
    return resp;
  }
  // Ends a call whose answer holds no diagnostics (or that streamed them).
  void end();

 private:
  void logDiagnostics(const Diagnostics& diags) const;

  std::chrono::steady_clock::time_point start_;
  std::shared_ptr<Scope> scope_;
  ScopeOnThread installed_;
};

}  // namespace tfprovider::convert
