// The stop token of one operation: stopped when its caller gives up on it (a cancelled or expired
// call) or when the provider is asked to stop, whichever comes first.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tfprovider {

// Opened on the thread that runs one operation, for as long as it runs.
class OperationCancellation {
 public:
  OperationCancellation();
  ~OperationCancellation();
  OperationCancellation(const OperationCancellation&) = delete;
  OperationCancellation& operator=(const OperationCancellation&) = delete;

  // Safe from any thread.
  void cancel() { source_.request_stop(); }
  std::stop_token token() const { return source_.get_token(); }

 private:
  friend std::stop_token operationStopToken(std::stop_token);
  using Forward = std::stop_callback<std::function<void()>>;

  std::stop_source source_;
  std::vector<std::unique_ptr<Forward>> links_;
  OperationCancellation* outer_;
};

// The token an operation's context gets: `providerStop` alone outside an OperationCancellation
// scope; inside one, the scope's token, which `providerStop` now also stops.
std::stop_token operationStopToken(std::stop_token providerStop);

}  // namespace tfprovider
