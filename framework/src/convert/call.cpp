#include "convert/call.h"

#include <cstdio>
#include <random>
#include <string>

#include "tfprovider/log.h"
#include "tfprovider/quote.h"

namespace tfprovider::convert {
namespace {

const log::Logger kLog("sdk.framework");

std::string requestId() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t hi = random(), lo = random();
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>(hi >> 16) & 0xFFFF, static_cast<unsigned>(hi) & 0x0FFF,
                (static_cast<unsigned>(lo >> 48) & 0x3FFF) | 0x8000,
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return text;
}

// Names as Terraform receives them: in valid UTF-8.
std::string pathText(const Path& path) {
  std::string out;
  for (const PathStep& step : path.steps()) {
    if (const auto* name = std::get_if<AttributeNameStep>(&step)) {
      if (!out.empty()) out += '.';
      out += validUTF8(name->name);
    } else if (const auto* key = std::get_if<ElementKeyStringStep>(&step)) {
      out += "[" + nlohmann::json(validUTF8(key->key)).dump() + "]";
    } else {
      out += "[" + std::to_string(std::get<ElementKeyIntStep>(step).index) + "]";
    }
  }
  return out;
}

log::Fields callFields(std::string_view rpc, std::string_view typeKey, std::string_view typeName) {
  if (!log::enabled(log::Level::Error)) return {};
  log::Fields fields{{"tf_rpc", std::string(rpc)}, {"tf_req_id", requestId()}};
  if (!typeKey.empty()) fields.emplace_back(std::string(typeKey), std::string(typeName));
  return fields;
}

}  // namespace

Call::Call(server::Server& server, std::string_view rpc, std::stop_token cancelled, std::string_view typeKey,
           std::string_view typeName)
    : start_(std::chrono::steady_clock::now()),
      scope_(std::make_shared<Scope>(callFields(rpc, typeKey, typeName))),
      installed_(scope_) {
  kLog.trace("Received request");
  scope_->stopWith(std::move(cancelled));
  server.noteProviderSecrets();
}

void Call::logDiagnostics(const Diagnostics& diags) const {
  if (!log::enabled(log::Level::Warn)) return;
  for (const Diagnostic& d : diags) {
    const bool error = d.severity == Severity::Error;
    log::Fields fields{{"diagnostic_summary", displayable(d.summary)},
                       {"diagnostic_detail", displayable(d.detail)}};
    if (d.attribute) fields.emplace_back("diagnostic_attribute", pathText(*d.attribute));
    kLog.write(error ? log::Level::Error : log::Level::Warn,
               error ? "Response contains error diagnostic" : "Response contains warning diagnostic", fields);
  }
}

void Call::end() {
  if (log::enabled(log::Level::Debug)) {
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    kLog.debug("Served request", {{"tf_req_duration_ms", took.count()}});
  }
  scope_->writeHeld();
}

}  // namespace tfprovider::convert
