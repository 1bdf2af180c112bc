// The context every operation runs in.
#pragma once

#include <stop_token>

namespace tfprovider {

struct Context {
  // Requested when Terraform asks the provider to stop (StopProvider) while the operation runs.
  std::stop_token stop;

  bool stopRequested() const { return stop.stop_requested(); }
};

}  // namespace tfprovider
