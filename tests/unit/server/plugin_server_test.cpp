// The plugin server seen as Terraform sees it: a child process, its handshake line, a gRPC
// connection to the address it announces, and its exit status.
#include <arpa/inet.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "proto/plugin.grpc.pb.h"
#include "proto/tfplugin6.grpc.pb.h"
#include "serve/certificate.h"
#include "tests/unit/server/subprocess.h"

namespace tfprovider {
namespace {

using namespace std::chrono_literals;
using kelvor::testing::Subprocess;

// The bound on every wait for an event here (a line, an exit, an answer): generous, so that a busy
// machine never reaches it; a passing test does not wait it out.
constexpr auto kPatience = 60s;

constexpr char kCookie[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
constexpr char kNotAPlugin[] =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

std::map<std::string, std::string> pluginEnv(std::map<std::string, std::string> extra = {}) {
  extra.emplace("TF_PLUGIN_MAGIC_COOKIE", kCookie);
  extra.emplace("PLUGIN_PROTOCOL_VERSIONS", "5,6");
  return extra;
}

std::unique_ptr<Subprocess> startPlugin(const std::map<std::string, std::string>& env, bool debug = false) {
  std::vector<std::string> argv{STANDIN_PLUGIN};
  if (debug) argv.push_back("-debug");
  return std::make_unique<Subprocess>(argv, env);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

std::string certPemFromBase64(std::string b64) {
  while (b64.size() % 4) b64 += '=';
  std::string der(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return "";
  auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, n), X509_free);
  if (!cert) return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert.get());
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

struct Handshake {
  std::string address;
  std::string certBase64;
};

// Checks the line field by field as go-plugin parses it.
Handshake parseHandshake(const std::optional<std::string>& line) {
  EXPECT_TRUE(line) << "no handshake line";
  if (!line) return {};
  std::vector<std::string> f = split(*line, '|');
  EXPECT_EQ(f.size(), 6u) << *line;
  if (f.size() != 6) return {};
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], "6");
  EXPECT_EQ(f[2], "tcp");
  EXPECT_TRUE(std::regex_match(f[3], std::regex(R"(127\.0\.0\.1:[1-9][0-9]*)"))) << f[3];
  EXPECT_EQ(f[4], "grpc");
  EXPECT_EQ(f[5].find('='), std::string::npos);
  return {f[3], f[5]};
}

std::shared_ptr<grpc::Channel> channel(
    const std::string& address,
    std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials()) {
  grpc::ChannelArguments args;
  args.SetSslTargetNameOverride("localhost");
  args.SetMaxReceiveMessageSize(-1);
  args.SetMaxSendMessageSize(-1);
  return grpc::CreateCustomChannel(address, creds, args);
}

std::shared_ptr<grpc::ChannelCredentials> tlsAs(const ServerCertificate& client,
                                                const std::string& serverPem) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = serverPem;
  tls.pem_private_key = client.keyPem;
  tls.pem_cert_chain = client.certPem;
  return grpc::SslCredentials(tls);
}

grpc::Status fetchSchema(const std::shared_ptr<grpc::Channel>& ch,
                         tfplugin6::GetProviderSchema::Response* resp) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
  return tfplugin6::Provider::NewStub(ch)->GetProviderSchema(&ctx, {}, resp);
}

// As Terraform closes a plugin: Shutdown, then the connection goes away.
grpc::Status shutdown(std::shared_ptr<grpc::Channel>& ch) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
  plugin::Empty out;
  grpc::Status status = plugin::GRPCController::NewStub(ch)->Shutdown(&ctx, {}, &out);
  ch.reset();
  return status;
}

// The standard health service, spoken with raw bytes: HealthCheckRequest{service} in, the status
// enum out.
std::string health(const std::shared_ptr<grpc::Channel>& ch, const std::string& service) {
  grpc::GenericStub stub(ch);
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
  grpc::Slice slice("\x0a" + std::string(1, static_cast<char>(service.size())) + service);
  grpc::ByteBuffer request(&slice, 1), response;
  grpc::CompletionQueue cq;
  auto call = stub.PrepareUnaryCall(&ctx, "/grpc.health.v1.Health/Check", request, &cq);
  call->StartCall();
  grpc::Status status;
  call->Finish(&response, &status, reinterpret_cast<void*>(1));
  void* tag;
  bool ok;
  cq.Next(&tag, &ok);
  if (!status.ok()) return "error " + std::to_string(status.error_code()) + " " + status.error_message();
  std::vector<grpc::Slice> slices;
  response.Dump(&slices);
  std::string bytes;
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes == std::string("\x08\x01", 2) ? "SERVING"
                                             : "status bytes of size " + std::to_string(bytes.size());
}

TEST(PluginServer, MutualTlsHandshakeServesOnlyTheClientThatStartedIt) {
  auto client = generateServerCertificate();
  auto stranger = generateServerCertificate();
  ASSERT_TRUE(client && stranger);
  auto plugin = startPlugin(pluginEnv({{"PLUGIN_CLIENT_CERT", client->certPem}}));
  Handshake hs = parseHandshake(plugin->readLine(kPatience));
  std::string serverPem = certPemFromBase64(hs.certBase64);
  ASSERT_FALSE(serverPem.empty()) << "certificate field is not base64 DER: " << hs.certBase64;

  auto trusted = channel(hs.address, tlsAs(*client, serverPem));
  tfplugin6::GetProviderSchema::Response schema;
  grpc::Status status = fetchSchema(trusted, &schema);
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(schema.provider().block().attributes(0).name(), "endpoint");
  EXPECT_EQ(health(trusted, "plugin"), "SERVING");
  EXPECT_EQ(health(trusted, ""), "SERVING");
  EXPECT_EQ(health(trusted, "tfplugin6.Provider"), "error 5 service name unknown");

  tfplugin6::GetProviderSchema::Response ignored;
  EXPECT_FALSE(fetchSchema(channel(hs.address, tlsAs(*stranger, serverPem)), &ignored).ok());
  EXPECT_FALSE(fetchSchema(channel(hs.address), &ignored).ok());

  EXPECT_TRUE(shutdown(trusted).ok());
  EXPECT_EQ(plugin->waitExit(kPatience), 0);
  EXPECT_EQ(plugin->remainingStdout(), "");
}

TEST(PluginServer, ServesPlainTextWhenTerraformAsksForNoTls) {
  auto plugin = startPlugin(pluginEnv());
  Handshake hs = parseHandshake(plugin->readLine(kPatience));
  EXPECT_EQ(hs.certBase64, "");
  auto ch = channel(hs.address);
  tfplugin6::GetProviderSchema::Response schema;
  EXPECT_TRUE(fetchSchema(ch, &schema).ok());
  EXPECT_TRUE(shutdown(ch).ok());
  EXPECT_EQ(plugin->waitExit(kPatience), 0);
}

TEST(PluginServer, RefusesToRunWithoutTerraformsCookie) {
  for (const char* cookie :
       {"", "wrong", "D602BF8F470BC67CA7FAA0386276BBDD4330EFAF76D1A219CB4D6991CA9872B2"}) {
    std::map<std::string, std::string> env;
    if (*cookie) env["TF_PLUGIN_MAGIC_COOKIE"] = cookie;
    auto plugin = startPlugin(env);
    EXPECT_EQ(plugin->waitExit(kPatience), 1) << cookie;
    EXPECT_EQ(plugin->stderrText(), kNotAPlugin);
    EXPECT_EQ(plugin->remainingStdout(), "");
  }
}

// Holds a TCP port on 127.0.0.1 the way an unrelated program would.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    held_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
  }
  ~PortHolder() { close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// A few consecutive free ports, found by holding them all at once.
int freePortRun(int length) {
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    int base = 20000 + static_cast<int>(rng() % 20000);
    std::vector<std::unique_ptr<PortHolder>> holders;
    bool all = true;
    for (int p = base; p < base + length && all; ++p) {
      holders.push_back(std::make_unique<PortHolder>(p));
      all = holders.back()->held();
    }
    if (all) return base;
  }
  return 0;
}

TEST(PluginServer, TriesTheRangeInAscendingOrderAndNeverSharesAPort) {
  int base = freePortRun(3);
  ASSERT_NE(base, 0);
  PortHolder busy(base);
  ASSERT_TRUE(busy.held());
  auto range =
      pluginEnv({{"PLUGIN_MIN_PORT", std::to_string(base)}, {"PLUGIN_MAX_PORT", std::to_string(base + 2)}});
  // Started together, as Terraform starts one plugin per provider configuration.
  auto first = startPlugin(range);
  auto second = startPlugin(range);
  Handshake a = parseHandshake(first->readLine(kPatience));
  Handshake b = parseHandshake(second->readLine(kPatience));
  std::set<std::string> addresses{a.address, b.address};
  EXPECT_EQ(addresses, (std::set<std::string>{"127.0.0.1:" + std::to_string(base + 1),
                                              "127.0.0.1:" + std::to_string(base + 2)}));

  auto third = startPlugin(range);
  EXPECT_EQ(third->waitExit(kPatience), 1);
  EXPECT_NE(third->stderrText().find("Couldn't bind plugin TCP listener"), std::string::npos);
  EXPECT_EQ(third->remainingStdout(), "");
}

TEST(PluginServer, RejectsAnUnusablePortRange) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{{"PLUGIN_MIN_PORT", "abc"}}, "invalid PLUGIN_MIN_PORT \"abc\": not a TCP port number"},
      {{{"PLUGIN_MAX_PORT", "70000"}}, "invalid PLUGIN_MAX_PORT \"70000\": not a TCP port number"},
      {{{"PLUGIN_MIN_PORT", "10"}, {"PLUGIN_MAX_PORT", "9"}},
       "PLUGIN_MIN_PORT value of 10 is greater than PLUGIN_MAX_PORT value of 9"},
  };
  for (const auto& c : cases) {
    auto plugin = startPlugin(pluginEnv(c.env));
    EXPECT_EQ(plugin->waitExit(kPatience), 1) << c.message;
    EXPECT_EQ(plugin->stderrText(), "serve: " + c.message + "\n");
    EXPECT_EQ(plugin->remainingStdout(), "");
  }
}

TEST(PluginServer, RejectsAClientCertificateThatDoesNotParse) {
  auto plugin = startPlugin(pluginEnv({{"PLUGIN_CLIENT_CERT", "-----BEGIN CERTIFICATE-----\nxx\n"}}));
  EXPECT_EQ(plugin->waitExit(kPatience), 1);
  EXPECT_EQ(plugin->stderrText(), "serve: client cert provided but failed to parse\n");
  EXPECT_EQ(plugin->remainingStdout(), "");
}

TEST(PluginServer, IgnoresInterruptsWhileTerraformDrivesIt) {
  auto plugin = startPlugin(pluginEnv());
  auto ch = channel(parseHandshake(plugin->readLine(kPatience)).address);
  plugin->signal(SIGINT);
  std::this_thread::sleep_for(200ms);
  tfplugin6::GetProviderSchema::Response schema;
  EXPECT_TRUE(fetchSchema(ch, &schema).ok());
  EXPECT_TRUE(shutdown(ch).ok());
  EXPECT_EQ(plugin->waitExit(kPatience), 0);
}

TEST(PluginServer, ServesCallsInParallelAndLargeMessagesBothWays) {
  auto plugin = startPlugin(pluginEnv());
  auto ch = channel(parseHandshake(plugin->readLine(kPatience)).address);
  auto stub = tfplugin6::Provider::NewStub(ch);

  // Each of the two calls answers only while the other is in the server too.
  auto validate = [&] {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kPatience);
    tfplugin6::ValidateResourceConfig::Response resp;
    grpc::Status status = stub->ValidateResourceConfig(&ctx, {}, &resp);
    return status.ok() && resp.diagnostics_size() == 0;
  };
  auto first = std::async(std::launch::async, validate);
  auto second = std::async(std::launch::async, validate);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());

  // Well past gRPC's default 4 MiB in each direction.
  constexpr size_t kSize = 64 << 20;
  tfplugin6::ValidateProviderConfig::Request req;
  req.mutable_config()->set_msgpack(std::string(kSize, 'v'));
  tfplugin6::ValidateProviderConfig::Response resp;
  grpc::ClientContext ctx;
  grpc::Status status = stub->ValidateProviderConfig(&ctx, req, &resp);
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(resp.diagnostics(0).summary(), std::to_string(kSize));
  EXPECT_EQ(resp.diagnostics(0).detail().size(), kSize);

  stub.reset();
  EXPECT_TRUE(shutdown(ch).ok());
  EXPECT_EQ(plugin->waitExit(kPatience), 0);
}

TEST(PluginServer, ExitsPromptlyOnShutdownEvenWithAStuckCall) {
  auto plugin = startPlugin(pluginEnv());
  auto ch = channel(parseHandshake(plugin->readLine(kPatience)).address);
  auto stub = tfplugin6::Provider::NewStub(ch);
  grpc::ClientContext stuckCtx;
  tfplugin6::ReadDataSource::Response stuckResp;
  auto stuck =
      std::async(std::launch::async, [&] { return stub->ReadDataSource(&stuckCtx, {}, &stuckResp); });
  std::this_thread::sleep_for(200ms);

  EXPECT_TRUE(shutdown(ch).ok());
  // The call would hold the process for ten minutes.
  EXPECT_EQ(plugin->waitExit(kPatience), 0);
  stuck.wait();
}

TEST(PluginServer, LeavesWhenTerraformDiesWithoutShuttingItDown) {
  // The shell stands for Terraform: it starts the plugin, tells its pid, then goes away.
  Subprocess terraform({"/bin/sh", "-c", "\"$0\" & echo $!; sleep 2", STANDIN_PLUGIN}, pluginEnv());
  auto first = terraform.readLine(kPatience), second = terraform.readLine(kPatience);
  ASSERT_TRUE(first && second);
  bool pidFirst = std::all_of(first->begin(), first->end(), ::isdigit);
  pid_t plugin = std::stoi(pidFirst ? *first : *second);
  Handshake hs = parseHandshake(pidFirst ? second : first);
  EXPECT_EQ(terraform.waitExit(kPatience), 0);

  // The plugin holds the stderr pipe until it exits.
  auto eof = std::async(std::launch::async, [&] { return terraform.stderrText(); });
  bool exited = eof.wait_for(kPatience) == std::future_status::ready;
  if (!exited) kill(plugin, SIGKILL);
  EXPECT_TRUE(exited);
  EXPECT_EQ(eof.get(), "");
  tfplugin6::GetProviderSchema::Response ignored;
  EXPECT_FALSE(fetchSchema(channel(hs.address), &ignored).ok());
}

TEST(PluginServer, DebugModeReportsAFailedStart) {
  int base = freePortRun(1);
  ASSERT_NE(base, 0);
  PortHolder busy(base);
  auto plugin =
      startPlugin({{"PLUGIN_MIN_PORT", std::to_string(base)}, {"PLUGIN_MAX_PORT", std::to_string(base)}},
                  /*debug=*/true);
  EXPECT_EQ(plugin->waitExit(kPatience), 1);
  EXPECT_EQ(plugin->stderrText(),
            "[ERROR] plugin init error: Couldn't bind plugin TCP listener\n"
            "serve: nil reattach configuration received\n");
  EXPECT_EQ(plugin->remainingStdout(), "");
}

TEST(PluginServer, DebugModePrintsReattachTextAndStopsOnInterrupt) {
  auto plugin = startPlugin({}, /*debug=*/true);
  EXPECT_EQ(
      plugin->readLine(kPatience),
      "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment variable with "
      "the following:");
  EXPECT_EQ(plugin->readLine(kPatience), "");
  auto posix = plugin->readLine(kPatience);
  auto prompt = plugin->readLine(kPatience);
  auto powerShell = plugin->readLine(kPatience);
  EXPECT_EQ(plugin->readLine(kPatience), "");
  ASSERT_TRUE(posix && prompt && powerShell);

  std::smatch m;
  std::regex expected(
      R"re(	Command Prompt:	set "TF_REATTACH_PROVIDERS=(\{"registry\.example\.com/acme/standin":\{"Protocol":"grpc","ProtocolVersion":6,"Pid":(\d+),"Test":true,"Addr":\{"Network":"tcp","String":"(127\.0\.0\.1:\d+)"\}\}\})")re");
  ASSERT_TRUE(std::regex_match(*prompt, m, expected)) << *prompt;
  EXPECT_EQ(m[2].str(), std::to_string(plugin->pid()));
  EXPECT_EQ(*posix, "\tPOSIX shell:\texport TF_REATTACH_PROVIDERS='" + m[1].str() + "'");
  EXPECT_EQ(*powerShell, "\tPowerShell:\t$env:TF_REATTACH_PROVIDERS='" + m[1].str() + "'");

  auto ch = channel(m[3].str());
  tfplugin6::GetProviderSchema::Response schema;
  EXPECT_TRUE(fetchSchema(ch, &schema).ok());
  // Attached Terraform keeps its streams open while the user stops the provider.
  grpc::ClientContext stdioCtx;
  auto stdio = plugin::GRPCStdio::NewStub(ch)->StreamStdio(&stdioCtx, {});
  std::this_thread::sleep_for(100ms);

  plugin->signal(SIGINT);
  EXPECT_EQ(plugin->waitExit(kPatience), 0);
  EXPECT_EQ(plugin->remainingStdout(), "");
}

}  // namespace
}  // namespace tfprovider
