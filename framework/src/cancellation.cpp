#include "tfprovider/cancellation.h"

namespace tfprovider {
namespace {

thread_local OperationCancellation* tCurrent = nullptr;

}  // namespace

OperationCancellation::OperationCancellation() : outer_(tCurrent) {
  tCurrent = this;
}

OperationCancellation::~OperationCancellation() {
  tCurrent = outer_;
}

std::stop_token operationStopToken(std::stop_token providerStop) {
  OperationCancellation* op = tCurrent;
  if (op == nullptr) return providerStop;
  std::stop_source source = op->source_;
  auto link = std::make_unique<OperationCancellation::Forward>(
      std::move(providerStop), std::function<void()>([source]() mutable { source.request_stop(); }));
  op->links_.push_back(std::move(link));
  return op->token();
}

}  // namespace tfprovider
