#include "serve/plugin_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grpc/grpc.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "proto/health.grpc.pb.h"
#include "proto/plugin.grpc.pb.h"
#include "serve/certificate.h"

namespace tfprovider {
namespace {

using namespace std::chrono_literals;

// The value Terraform and OpenTofu set for every provider plugin they start.
constexpr char kMagicCookieKey[] = "TF_PLUGIN_MAGIC_COOKIE";
constexpr char kMagicCookieValue[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
constexpr char kNotStartedByTerraform[] =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

constexpr int kCoreProtocolVersion = 1;
// The only version served, whatever PLUGIN_PROTOCOL_VERSIONS offers: a client without 6 says so itself.
constexpr int kProtocolVersion = 6;
constexpr int kMaxMessageBytes = 256 << 20;
// Threads of the whole server, over every connection: past it a call is refused with
// RESOURCE_EXHAUSTED instead of starting yet another thread. Calls are not bounded per connection
// (the provider service bounds those it serves side by side), so that StopProvider always gets
// through: this is room for a -parallelism far beyond any in use.
constexpr int kMaxThreads = 1024;
constexpr char kHost[] = "127.0.0.1";

constexpr auto kReattachTimeout = 2s;
constexpr auto kPollInterval = 100ms;
constexpr auto kParentCheckInterval = 500ms;
// Terraform closes its connection as soon as Shutdown has answered; calls and connections still open
// this long after a stop is requested are cut off by gRPC ...
constexpr auto kStopGrace = 1s;
// ... and a handler that ignores that gets cut short: Terraform kills a plugin 2 s after Shutdown.
constexpr auto kExitDeadline = 1800ms;

// Set once, when serving is to end: Shutdown from the client, SIGINT in debug mode, or the client gone.
class StopRequest {
 public:
  void request() {
    {
      std::lock_guard lock(mu_);
      requested_ = true;
    }
    cv_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requested_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool requested_ = false;
};

class Controller final : public plugin::GRPCController::Service {
 public:
  explicit Controller(StopRequest& stop) : stop_(stop) {}

  // Only asks for the stop: stopping the server inside this call would wait for the call itself.
  grpc::Status Shutdown(grpc::ServerContext*, const plugin::Empty*, plugin::Empty*) override {
    stop_.request();
    return grpc::Status::OK;
  }

 private:
  StopRequest& stop_;
};

// Nothing is forwarded; the stream stays open, as the client expects, until either side goes away.
class Stdio final : public plugin::GRPCStdio::Service {
 public:
  explicit Stdio(StopRequest& stop) : stop_(stop) {}

  grpc::Status StreamStdio(grpc::ServerContext* context, const plugin::Empty*,
                           grpc::ServerWriter<plugin::StdioData>*) override {
    while (!stop_.waitFor(kPollInterval) && !context->IsCancelled()) {
    }
    return grpc::Status::OK;
  }

 private:
  StopRequest& stop_;
};

// Served by the same threads as every other call. gRPC's built-in health service would bring a second
// set of threads polling the same connections, and a hand-off between them on every call.
class Health final : public grpc::health::v1::Health::Service {
 public:
  grpc::Status Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::health::v1::HealthCheckResponse* resp) override {
    if (!req->service().empty() && req->service() != "plugin") {
      return grpc::Status(grpc::StatusCode::NOT_FOUND, "service name unknown");
    }
    resp->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
    return grpc::Status::OK;
  }
};

// Everything the gRPC server refers to, kept alive as long as any thread might start it.
struct Services {
  explicit Services(std::shared_ptr<grpc::Service> p) : provider(std::move(p)) {}
  std::shared_ptr<grpc::Service> provider;
  StopRequest stop;
  Controller controller{stop};
  Stdio stdio{stop};
  Health health;
};

struct PortRange {
  int min = 0;
  int max = 0;  // with both 0 the system picks the port
};

std::optional<int> portFromEnv(const char* name, std::string* error) {
  const char* text = std::getenv(name);
  if (!text || !*text) return 0;
  int port = 0;
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
  if (ec != std::errc() || end != s.data() + s.size() || port < 0 || port > 65535) {
    *error = std::string("invalid ") + name + " \"" + text + "\": not a TCP port number";
    return std::nullopt;
  }
  return port;
}

std::optional<PortRange> portRangeFromEnv(std::string* error) {
  auto min = portFromEnv("PLUGIN_MIN_PORT", error);
  if (!min) return std::nullopt;
  auto max = portFromEnv("PLUGIN_MAX_PORT", error);
  if (!max) return std::nullopt;
  if (*min > *max) {
    *error = "PLUGIN_MIN_PORT value of " + std::to_string(*min) +
             " is greater than PLUGIN_MAX_PORT value of " + std::to_string(*max);
    return std::nullopt;
  }
  return PortRange{*min, *max};
}

// A cheap look before building a whole gRPC server on a port that is taken, which would also make gRPC
// log a bind error for every busy port. Same socket options as gRPC's listener, minus port sharing.
bool portLooksFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, kHost, &addr.sin_addr);
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return free;
}

struct Listening {
  std::unique_ptr<grpc::Server> server;
  std::string address;  // host:port
};

// Ports are tried in ascending order; another plugin starting at the same moment may win the race for
// one, so a failed start moves on to the next port.
std::optional<Listening> startServer(Services& services,
                                     const std::shared_ptr<grpc::ServerCredentials>& creds, PortRange ports,
                                     std::string* error) {
  for (int port = ports.min; port <= ports.max; ++port) {
    if (port != 0 && !portLooksFree(port)) continue;
    grpc::ServerBuilder builder;
    int selected = 0;
    builder.AddListeningPort(std::string(kHost) + ":" + std::to_string(port), creds, &selected);
    // gRPC shares ports between processes by default; two plugins on one port would split connections.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // Every call in progress has a thread of its own. A thread whose call is done waits for the next
    // one rather than ending: gRPC keeps at most two waiting by default, so with calls side by side it
    // ended and started a thread for most calls.
    builder.SetSyncServerOption(grpc::ServerBuilder::MAX_POLLERS, std::numeric_limits<int>::max());
    grpc::ResourceQuota quota("tfprovider-plugin");
    quota.SetMaxThreads(kMaxThreads);
    builder.SetResourceQuota(quota);
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    builder.SetMaxSendMessageSize(kMaxMessageBytes);
    builder.RegisterService(services.provider.get());
    builder.RegisterService(&services.controller);
    builder.RegisterService(&services.stdio);
    builder.RegisterService(&services.health);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (server && selected != 0) {
      return Listening{std::move(server), std::string(kHost) + ":" + std::to_string(selected)};
    }
  }
  *error = "Couldn't bind plugin TCP listener";
  return std::nullopt;
}

void stopServer(grpc::Server& server) {
  std::promise<void> stopped;
  std::future<void> done = stopped.get_future();
  std::thread stopper([&] {
    server.Shutdown(std::chrono::system_clock::now() + kStopGrace);
    stopped.set_value();
  });
  if (done.wait_for(kExitDeadline) == std::future_status::timeout) std::_Exit(0);
  stopper.join();
}

void exitUnlessStartedByTerraform() {
  const char* cookie = std::getenv(kMagicCookieKey);
  if (cookie && std::string_view(cookie) == kMagicCookieValue) return;
  std::fputs(kNotStartedByTerraform, stderr);
  std::exit(1);
}

// After the handshake the client discards stdout and stops reading it at the first very long line,
// after which a stray print from any library would block; nothing is lost by dropping it.
void silenceStdout() {
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) return;
  dup2(devNull, STDOUT_FILENO);
  close(devNull);
}

const char* clientCertificate() {
  const char* pem = std::getenv("PLUGIN_CLIENT_CERT");
  return pem && *pem ? pem : nullptr;
}

struct TlsIdentity {
  std::optional<ServerCertificate> cert;
  std::string error;  // why there is no certificate
};

// Key generation is the slowest step before the handshake line, and needs nothing of gRPC: it runs
// while gRPC starts. The client's certificate is checked on the same thread, as OpenSSL's first
// steps on two threads at once take longer than one after the other. No future when Terraform asks
// for plain text.
std::future<TlsIdentity> startTlsIdentity() {
  const char* clientCert = clientCertificate();
  if (!clientCert) return {};
  return std::async(std::launch::async, [clientCert] {
    TlsIdentity identity;
    if (!holdsPemCertificate(clientCert)) {
      identity.error = "client cert provided but failed to parse";
      return identity;
    }
    std::string error;
    identity.cert = generateServerCertificate(&error);
    if (!identity.cert) identity.error = "failed to generate server certificate: " + error;
    return identity;
  });
}

std::optional<std::string> serveManaged(Services& services, PortRange ports,
                                        std::future<TlsIdentity> identity) {
  const pid_t terraform = getppid();
  std::string error;
  auto creds = grpc::InsecureServerCredentials();
  std::string certField;
  if (const char* clientCert = clientCertificate()) {
    TlsIdentity ours = identity.get();
    if (!ours.cert) return ours.error;
    const ServerCertificate& cert = *ours.cert;
    // Only the process that started the plugin holds the key of the client certificate: it alone gets in.
    grpc::SslServerCredentialsOptions tls(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    tls.pem_root_certs = clientCert;
    tls.pem_key_cert_pairs.push_back({cert.keyPem, cert.certPem});
    creds = grpc::SslServerCredentials(tls);
    certField = base64NoPadding(cert.certDer);
  }

  auto listening = startServer(services, creds, ports, &error);
  if (!listening) return error;

  std::string handshake = std::to_string(kCoreProtocolVersion) + "|" + std::to_string(kProtocolVersion) +
                          "|tcp|" + listening->address + "|grpc|" + certField + "\n";
  std::fwrite(handshake.data(), 1, handshake.size(), stdout);
  std::fflush(stdout);
  silenceStdout();

  // A Terraform that is killed or crashes never calls Shutdown; its plugins would serve nobody for ever.
  // Once the plugin has been handed to another parent, it leaves too.
  while (!services.stop.waitFor(kParentCheckInterval) && getppid() == terraform) {
  }
  services.stop.request();
  stopServer(*listening->server);
  return std::nullopt;
}

std::optional<std::string> reattachText(const std::string& providerAddress, const std::string& address,
                                        std::string* error) {
  nlohmann::ordered_json entry = {
      {"Protocol", "grpc"},
      {"ProtocolVersion", kProtocolVersion},
      {"Pid", getpid()},
      // Terraform records the protocol version of a reattached plugin only for test-mode entries.
      {"Test", true},
      {"Addr", {{"Network", "tcp"}, {"String", address}}},
  };
  try {
    return nlohmann::ordered_json{{providerAddress, entry}}.dump();
  } catch (const nlohmann::json::exception& e) {
    *error = e.what();
    return std::nullopt;
  }
}

// A single-quoted POSIX shell word: a quote inside ends the word, adds an escaped quote and reopens it.
std::string posixShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string powerShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

volatile std::sig_atomic_t interrupted = 0;

std::optional<std::string> serveDebug(std::shared_ptr<Services> services, PortRange ports,
                                      const std::string& providerAddress) {
  // A handler rather than a blocked signal: gRPC's own threads, whichever receives it, must not be
  // ended by it.
  struct sigaction onInterrupt {};
  onInterrupt.sa_handler = [](int) { interrupted = 1; };
  sigaction(SIGINT, &onInterrupt, nullptr);

  auto started = std::make_shared<std::promise<std::optional<Listening>>>();
  std::future<std::optional<Listening>> listening = started->get_future();
  std::thread([services, ports, started] {
    std::string error;
    auto result = startServer(*services, grpc::InsecureServerCredentials(), ports, &error);
    if (!result) std::fprintf(stderr, "[ERROR] plugin init error: %s\n", error.c_str());
    started->set_value(std::move(result));
  }).detach();
  if (listening.wait_for(kReattachTimeout) == std::future_status::timeout) {
    return "timeout waiting on reattach configuration";
  }
  std::optional<Listening> server = listening.get();
  if (!server) return "nil reattach configuration received";

  std::string error;
  auto reattach = reattachText(providerAddress, server->address, &error);
  if (!reattach) return "Error building reattach string: " + error;
  constexpr char kVariable[] = "TF_REATTACH_PROVIDERS";
  std::printf(
      "Provider started. To attach Terraform CLI, set the %s environment variable with the following:\n\n",
      kVariable);
  std::printf("\tPOSIX shell:\texport %s=%s\n", kVariable, posixShellQuoted(*reattach).c_str());
  std::printf("\tCommand Prompt:\tset \"%s=%s\"\n", kVariable, reattach->c_str());
  std::printf("\tPowerShell:\t$env:%s=%s\n\n", kVariable, powerShellQuoted(*reattach).c_str());
  std::fflush(stdout);

  while (!interrupted && !services->stop.waitFor(kPollInterval)) {
  }
  services->stop.request();
  stopServer(*server->server);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> servePlugin(const PluginOptions& options,
                                       std::shared_ptr<grpc::Service> provider) {
  if (!options.debug) {
    // Ctrl-C in Terraform's terminal reaches every plugin as well; Terraform winds its providers down itself.
    signal(SIGINT, SIG_IGN);
    exitUnlessStartedByTerraform();
  }
  std::string error;
  auto ports = portRangeFromEnv(&error);
  if (!ports) return error;
  std::future<TlsIdentity> identity = options.debug ? std::future<TlsIdentity>() : startTlsIdentity();

  // Never balanced: gRPC's final shutdown waits for its pending timers, seconds after the server has
  // stopped, and would hold up the exit Terraform is waiting for.
  grpc_init();
  auto services = std::make_shared<Services>(std::move(provider));
  if (options.debug) return serveDebug(services, *ports, options.providerAddress);
  return serveManaged(*services, *ports, std::move(identity));
}

}  // namespace tfprovider
