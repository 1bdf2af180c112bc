// The context every operation runs in.
#pragma once

#include <memory>
#include <stop_token>

namespace tfprovider {

class Scope;

struct Context {
  // Requested when Terraform gives up on the operation or asks the provider to stop (StopProvider)
  // while it runs.
  std::stop_token stop;
  // What the operation's log lines carry and mask; install it with ScopeOnThread on any other thread
  // that works for the operation.
  std::shared_ptr<Scope> scope;

  bool stopRequested() const { return stop.stop_requested(); }
};

}  // namespace tfprovider
