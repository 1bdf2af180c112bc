#include "tfprovider/scope.h"

#include <set>

namespace tfprovider {
namespace {

thread_local Scope* tCurrent = nullptr;

// Every scope alive, for the threads that have none installed. A scope leaves it before any of its
// members is destroyed, and while one is used here it cannot leave.
std::mutex gOpenMutex;
std::set<const Scope*>& openScopes() {
  static std::set<const Scope*> open;
  return open;
}

}  // namespace

Scope::Scope(log::Fields fields) : fields_(std::move(fields)) {
  std::lock_guard lock(gOpenMutex);
  openScopes().insert(this);
}

Scope::~Scope() {
  std::lock_guard lock(gOpenMutex);
  openScopes().erase(this);
}

void Scope::addSecrets(const std::vector<std::string>& secrets) {
  std::lock_guard lock(mutex_);
  secrets_.add(secrets);
}

void Scope::addSensitive(const Schema& schema, const Value& value) {
  std::lock_guard lock(mutex_);
  secrets_.addSensitive(schema, value);
}

void Scope::addSensitiveNames(const Schema& schema) {
  std::lock_guard lock(mutex_);
  secrets_.addSensitiveNames(schema);
}

std::string Scope::mask(std::string text) const {
  std::lock_guard lock(mutex_);
  return secrets_.mask(std::move(text));
}

void Scope::mask(Diagnostics& diags) const {
  std::lock_guard lock(mutex_);
  secrets_.mask(diags);
}

std::set<std::string, std::less<>> Scope::sensitiveNames() const {
  std::lock_guard lock(mutex_);
  return secrets_.sensitiveNames();
}

void Scope::hold(log::Level level, std::string module, std::string message, log::Fields fields) {
  std::lock_guard lock(mutex_);
  held_.push_back({level, std::move(module), std::move(message), std::move(fields)});
}

void Scope::writeHeld() {
  std::vector<Held> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (const Held& h : held) log::Logger(h.module).write(h.level, h.message, h.fields);
}

void Scope::stopWith(std::stop_token other) {
  auto link = std::make_unique<Forward>(
      std::move(other), std::function<void()>([source = stop_]() mutable { source.request_stop(); }));
  std::lock_guard lock(mutex_);
  links_.push_back(std::move(link));
}

Scope* currentScope() {
  return tCurrent;
}

std::string maskOnThread(std::string text) {
  if (tCurrent != nullptr) return tCurrent->mask(std::move(text));
  std::lock_guard lock(gOpenMutex);
  for (const Scope* scope : openScopes()) text = scope->mask(std::move(text));
  return text;
}

void maskOnThread(Diagnostics& diags) {
  if (tCurrent != nullptr) return tCurrent->mask(diags);
  std::lock_guard lock(gOpenMutex);
  for (const Scope* scope : openScopes()) scope->mask(diags);
}

std::set<std::string, std::less<>> sensitiveNamesOnThread() {
  if (tCurrent != nullptr) return tCurrent->sensitiveNames();
  std::set<std::string, std::less<>> names;
  std::lock_guard lock(gOpenMutex);
  for (const Scope* scope : openScopes()) names.merge(scope->sensitiveNames());
  return names;
}

ScopeOnThread::ScopeOnThread(std::shared_ptr<Scope> scope) : scope_(std::move(scope)), outer_(tCurrent) {
  tCurrent = scope_.get();
}

ScopeOnThread::~ScopeOnThread() {
  tCurrent = outer_;
}

}  // namespace tfprovider
