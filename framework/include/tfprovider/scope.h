// The scope one operation runs in: the secrets no text of it may show, the fields its log lines
// carry, the lines it holds until it ends, and its cancellation. The framework opens one for every
// call and installs it on the thread that runs the operation; the operation's Context carries it, so
// that work handed to another thread logs and masks as the operation does once that thread installs
// it with ScopeOnThread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tfprovider/context.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/log.h"
#include "tfprovider/schema.h"
#include "tfprovider/secrets.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

// Safe to use from any thread.
class Scope : public std::enable_shared_from_this<Scope> {
 public:
  explicit Scope(log::Fields fields = {});
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  void addSecrets(const std::vector<std::string>& secrets);
  // See Secrets::addSensitive and Secrets::addSensitiveNames.
  void addSensitive(const Schema& schema, const Value& value);
  void addSensitiveNames(const Schema& schema);
  std::string mask(std::string text) const;
  void mask(Diagnostics& diags) const;
  std::set<std::string, std::less<>> sensitiveNames() const;

  const log::Fields& logFields() const { return fields_; }
  // For Logger::writeWhenDone; written by writeHeld, when the operation ends.
  void hold(log::Level level, std::string module, std::string message, log::Fields fields);
  void writeHeld();

  std::stop_token stopToken() const { return stop_.get_token(); }
  void cancel() { stop_.request_stop(); }
  // Cancels the operation too when `other` is stopped, for as long as the scope lives.
  void stopWith(std::stop_token other);

 private:
  struct Held {
    log::Level level;
    std::string module;
    std::string message;
    log::Fields fields;
  };
  using Forward = std::stop_callback<std::function<void()>>;

  const log::Fields fields_;
  mutable std::mutex mutex_;
  Secrets secrets_;
  std::vector<Held> held_;
  std::stop_source stop_;
  std::vector<std::unique_ptr<Forward>> links_;
};

// The scope installed on the calling thread, or nullptr: what log lines and redactedBody follow.
Scope* currentScope();

// Masks a text, or diagnostics, with the secrets of the scope installed on the calling thread; on a
// thread without one, with those of every open scope: work that forgot to install its scope masks
// more, never less.
std::string maskOnThread(std::string text);
void maskOnThread(Diagnostics& diags);
// The sensitive attribute names the same way: the scope's, else those of every open scope.
std::set<std::string, std::less<>> sensitiveNamesOnThread();

// Installs a scope on the calling thread for as long as it lives, as in
//   std::thread([&ctx] { ScopeOnThread scope(ctx); ... });
class ScopeOnThread {
 public:
  explicit ScopeOnThread(std::shared_ptr<Scope> scope);
  explicit ScopeOnThread(const Context& ctx) : ScopeOnThread(ctx.scope) {}
  ~ScopeOnThread();
  ScopeOnThread(const ScopeOnThread&) = delete;
  ScopeOnThread& operator=(const ScopeOnThread&) = delete;

 private:
  std::shared_ptr<Scope> scope_;
  Scope* outer_;
};

}  // namespace tfprovider
