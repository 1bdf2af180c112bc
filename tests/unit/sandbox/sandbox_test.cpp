#include "tools/kelvor-sandbox/sandbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/kelvor-sandbox/rate_limit.h"
#include "tools/kelvor-sandbox/resources.h"
#include "tools/kelvor-sandbox/store.h"

namespace kelvor::sandbox {
namespace {

constexpr char kKey[] = "test-key";

struct Answer {
  int status = 0;
  Json body;
  std::string raw;
};

std::unique_ptr<Sandbox> startSandbox(SandboxOptions options) {
  auto sandbox = std::make_unique<Sandbox>(std::move(options));
  std::string error;
  EXPECT_TRUE(sandbox->start(&error)) << error;
  return sandbox;
}

SandboxOptions withControls() {
  return {.apiKey = kKey, .testControls = true};
}

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override { use(startSandbox(withControls())); }

  void use(std::unique_ptr<Sandbox> sandbox) {
    sandbox_ = std::move(sandbox);
    client_ = std::make_unique<httplib::Client>(sandbox_->baseUrl());
    client_->set_keep_alive(true);
    // Request headers and body go out in separate writes; without this the body waits for a delayed ACK.
    client_->set_tcp_nodelay(true);
  }

  Answer call(const std::string& method, const std::string& path, const std::string& body = "",
              httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kKey}}) {
    httplib::Result result = method == "GET"      ? client_->Get(path, headers)
                             : method == "DELETE" ? client_->Delete(path, headers)
                             : method == "PATCH"  ? client_->Patch(path, headers, body, "application/json")
                             : method == "PUT"    ? client_->Put(path, headers, body, "application/json")
                                                  : client_->Post(path, headers, body, "application/json");
    if (!result) return {};
    const Json parsed = Json::parse(result->body, nullptr, /*allow_exceptions=*/false);
    return {result->status, parsed.is_discarded() ? Json() : parsed, result->body};
  }

  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(SandboxTest, IdsCountPerCollectionFromOneAndAreNeverReused) {
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"webhook","config":{}})").body["id"], 1);
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})").body["id"], 2);
  EXPECT_EQ(call("POST", "/api/v1/monitors/config", R"({"name":"m","mode":"uptime"})").body["id"], 1);
  EXPECT_EQ(call("POST", "/api/v1/servers", R"({"name":"s"})").body["id"], 1);

  EXPECT_EQ(call("DELETE", "/api/v1/channels/2").status, 204);
  const Answer gone = call("GET", "/api/v1/channels/2");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, Json({{"detail", "Not found"}}));
  EXPECT_EQ(call("DELETE", "/api/v1/channels/2").status, 404);
  EXPECT_EQ(call("PUT", "/api/v1/channels/2", R"({"kind":"email"})").status, 404);
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})").body["id"], 3);

  const Answer list = call("GET", "/api/v1/channels");
  ASSERT_EQ(list.body.size(), 2u);
  EXPECT_EQ(list.body[0]["id"], 1);
  EXPECT_EQ(list.body[1]["id"], 3);
}

TEST_F(SandboxTest, RoutesFollowTheServicesPaths) {
  call("POST", "/api/v1/monitors/config", R"({"name":"m","mode":"uptime","url":"https://a.example"})");
  EXPECT_EQ(call("GET", "/api/v1/monitors/1/config").body["url"], "https://a.example");
  EXPECT_EQ(call("GET", "/api/v1/monitors").body.size(), 1u);
  EXPECT_EQ(call("GET", "/api/v1/monitors/1").status, 405);
  EXPECT_EQ(call("POST", "/api/v1/monitors", R"({"name":"m","mode":"uptime"})").status, 405);
  EXPECT_EQ(call("PUT", "/api/v1/monitors/1/config", "{}").status, 405);
  EXPECT_EQ(call("GET", "/api/v1/channels/").status, 404);
  EXPECT_EQ(call("GET", "/api/v1/widgets").status, 404);
  EXPECT_EQ(call("GET", "/elsewhere").body, Json({{"detail", "Not Found"}}));
  // Ids read as integers do: a sign and leading zeros are fine, anything else is refused.
  EXPECT_EQ(call("GET", "/api/v1/monitors/+001/config").status, 200);
  const Answer bad = call("GET", "/api/v1/channels/abc");
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body["detail"][0]["loc"], Json({"path", "id"}));
}

TEST_F(SandboxTest, ApiNeedsTheBearerKey) {
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    const char* detail;
  };
  const Case cases[] = {
      {"absent", {}, 401, "Not authenticated"},
      {"wrong key", {{"Authorization", "Bearer test-kez"}}, 401, "Invalid API key"},
      {"key prefix", {{"Authorization", "Bearer test-ke"}}, 401, "Invalid API key"},
      {"longer key", {{"Authorization", "Bearer test-key2"}}, 401, "Invalid API key"},
      {"other scheme", {{"Authorization", "Basic test-key"}}, 401, "Invalid API key"},
      {"scheme in lower case", {{"Authorization", "bearer test-key"}}, 200, nullptr},
  };
  for (const Case& c : cases) {
    const Answer answer = call("GET", "/api/v1/channels", "", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.name;
    if (c.detail) {
      EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
  }
}

TEST_F(SandboxTest, InvalidBodiesGetFastApiStyleErrors) {
  struct Case {
    const char* path;
    std::string body;
    Json loc;
    const char* type;
  };
  const Case cases[] = {
      {"/api/v1/monitors/config", R"({"mode":"uptime"})", {"body", "name"}, "missing"},
      {"/api/v1/monitors/config", R"({"name":"m","mode":"Browser"})", {"body", "mode"}, "literal_error"},
      {"/api/v1/monitors/config",
       R"({"name":"m","mode":"api","interval_minutes":2.5})",
       {"body", "interval_minutes"},
       "int_from_float"},
      {"/api/v1/monitors/config",
       R"({"name":"m","mode":"api","interval_minutes":1e300})",
       {"body", "interval_minutes"},
       "int_type"},
      {"/api/v1/monitors/config",
       R"({"name":"m","mode":"api","channel_ids":[1,"2"]})",
       {"body", "channel_ids", 1},
       "int_type"},
      {"/api/v1/monitors/config",
       R"({"name":"m","mode":"flow","steps":{"url":"x"}})",
       {"body", "steps"},
       "list_type"},
      {"/api/v1/monitors/config",
       R"({"name":"m","mode":"api","slo_target":120})",
       {"body", "slo_target"},
       "less_than_equal"},
      {"/api/v1/monitors/config",
       R"({"name":"m","mode":"api","active":"true"})",
       {"body", "active"},
       "bool_type"},
      {"/api/v1/channels", R"({"config":{"url":"x"}})", {"body", "kind"}, "missing"},
      {"/api/v1/channels",
       R"({"kind":"webhook","config":{"port":8080}})",
       {"body", "config", "port"},
       "string_type"},
      {"/api/v1/status-pages", R"({"title":"t","slug":"a/b"})", {"body", "slug"}, "string_pattern_mismatch"},
      {"/api/v1/status-pages",
       R"({"title":"t","slug":"p","visibility":"password"})",
       {"body", "password"},
       "value_error"},
      {"/api/v1/status-pages",
       R"({"title":"t","slug":"p","custom_domain":"evil.example/x"})",
       {"body", "custom_domain"},
       "value_error"},
      {"/api/v1/servers", R"({"name":"s","rules":[1]})", {"body", "rules"}, "dict_type"},
      {"/api/v1/servers", "[]", {"body"}, "model_attributes_type"},
      {"/api/v1/servers", R"({"name":)", {"body"}, "json_invalid"},
      {"/api/v1/servers", "{\"name\":\"\xff\"}", {"body"}, "json_invalid"},
      {"/api/v1/servers",
       R"({"name":"s","rules":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}",
       {"body"},
       "json_invalid"},
  };
  for (const Case& c : cases) {
    const Answer answer = call("POST", c.path, c.body);
    ASSERT_EQ(answer.status, 422) << c.body.substr(0, 80);
    ASSERT_TRUE(answer.body["detail"].is_array());
    const Json& first = answer.body["detail"][0];
    EXPECT_EQ(first["loc"], c.loc) << c.body.substr(0, 80);
    EXPECT_EQ(first["type"], c.type) << c.body.substr(0, 80);
    EXPECT_TRUE(first["msg"].is_string());
  }
  // Nothing refused was stored.
  EXPECT_EQ(call("GET", "/api/v1/monitors").body, Json::array());
  EXPECT_EQ(call("GET", "/api/v1/servers").body, Json::array());
}

TEST_F(SandboxTest, MonitorAnswersEchoTheBodyOverServiceDefaults) {
  const Answer created = call("POST", "/api/v1/monitors/config",
                              R"({"name":"cron","mode":"heartbeat","period_minutes":5,"slo_target":null,)"
                              R"("steps":[ {"url":"https://x", "method":"GET"} ],"extra":{"kept":true}})");
  ASSERT_EQ(created.status, 201);
  const Json& m = created.body;
  EXPECT_EQ(m["period_minutes"], 5);
  EXPECT_TRUE(m["slo_target"].is_null());
  EXPECT_EQ(m["extra"], Json({{"kept", true}}));
  EXPECT_TRUE(m.contains("url") && m["url"].is_null());
  EXPECT_EQ(m["interval_minutes"], 5);
  EXPECT_EQ(m["method"], "GET");
  EXPECT_EQ(m["expect_status"], "2xx");
  EXPECT_EQ(m["confirm_retry"], true);
  EXPECT_EQ(m["active"], true);
  EXPECT_EQ(m["channel_ids"], Json::array());
  EXPECT_EQ(m["tags"], Json::array());
  // The service re-serialises steps in its own layout.
  EXPECT_NE(created.raw.find(R"("steps":[{"method":"GET","url":"https://x"}])"), std::string::npos)
      << created.raw;
  const std::string pingUrl = m["ping_url"];
  EXPECT_TRUE(pingUrl.starts_with(sandbox_->baseUrl() + "/ping/")) << pingUrl;

  // PUT replaces: what it leaves out takes the service's default; the ping URL stays the one issued.
  const Answer updated =
      call("PUT", "/api/v1/monitors/1", R"({"name":"cron2","mode":"heartbeat","interval_minutes":10})");
  ASSERT_EQ(updated.status, 200);
  EXPECT_EQ(updated.body["name"], "cron2");
  EXPECT_EQ(updated.body["interval_minutes"], 10);
  EXPECT_TRUE(updated.body["period_minutes"].is_null());
  EXPECT_EQ(updated.body["ping_url"], pingUrl);
  EXPECT_EQ(call("GET", "/api/v1/monitors/1/config").body, updated.body);

  const Answer uptime =
      call("POST", "/api/v1/monitors/config", R"({"name":"u","mode":"uptime","slo_target":99})");
  EXPECT_TRUE(uptime.body["ping_url"].is_null());
  EXPECT_EQ(uptime.body["slo_target"], 99.0);
}

TEST_F(SandboxTest, ServerTokenIsIssuedInTheCreateAnswerOnly) {
  const Answer created =
      call("POST", "/api/v1/servers", R"({"name":"web-1","rules":{"disk_pct":90,"cpu_pct":95}})");
  ASSERT_EQ(created.status, 201);
  const std::string token = created.body["token"];
  EXPECT_TRUE(token.starts_with("ksa_")) << token;
  EXPECT_EQ(created.body["install_command"],
            "curl -fsSL " + sandbox_->baseUrl() + "/install.sh | sudo KELVOR_TOKEN=" + token + " sh");
  EXPECT_EQ(created.body["hostname"], "");
  EXPECT_EQ(created.body["online"], false);
  EXPECT_NE(created.raw.find(R"("rules":{"cpu_pct":95,"disk_pct":90})"), std::string::npos);

  const Answer secondServer = call("POST", "/api/v1/servers", R"({"name":"web-2"})");
  EXPECT_NE(secondServer.body["token"], token);

  // A body cannot set what the service issues.
  const Answer updated =
      call("PUT", "/api/v1/servers/1", R"({"name":"web-1b","token":"mine","online":true})");
  for (const Answer& answer : {updated, call("GET", "/api/v1/servers/1"), call("GET", "/api/v1/servers")}) {
    EXPECT_EQ(answer.raw.find(token), std::string::npos) << answer.raw;
    EXPECT_EQ(answer.raw.find("install_command"), std::string::npos) << answer.raw;
  }
  EXPECT_EQ(updated.body["name"], "web-1b");
  EXPECT_EQ(updated.body["online"], false);
}

TEST_F(SandboxTest, StatusPagesKeepThePasswordAndSignPrivateLinks) {
  const Answer created =
      call("POST", "/api/v1/status-pages",
           R"({"title":"Status","slug":"acme","visibility":"password","password":"hunter2"})");
  ASSERT_EQ(created.status, 201);
  EXPECT_EQ(created.body["url"], sandbox_->baseUrl() + "/s/acme");
  const std::string privateUrl = created.body["private_url"];
  EXPECT_TRUE(privateUrl.starts_with(sandbox_->baseUrl() + "/s/acme?sig=")) << privateUrl;
  EXPECT_EQ(created.body["hide_branding"], false);
  EXPECT_EQ(created.body["show_latency"], true);
  EXPECT_EQ(created.body["monitor_ids"], Json::array());

  struct Case {
    const char* body;
    bool privateLink;
  };
  const Case cases[] = {
      {R"({"title":"Status","slug":"acme","visibility":"public"})", false},
      {R"({"title":"Status","slug":"acme","visibility":"hidden"})", false},
      {R"({"title":"Status","slug":"acme","visibility":"members"})", true},
      {R"({"title":"Status","slug":"acme","visibility":"password"})", true},  // the stored password counts
  };
  for (const Case& c : cases) {
    const Answer answer = call("PUT", "/api/v1/status-pages/1", c.body);
    ASSERT_EQ(answer.status, 200) << c.body;
    EXPECT_EQ(answer.body["private_url"].is_string(), c.privateLink) << c.body;
    EXPECT_EQ(answer.raw.find("hunter2"), std::string::npos) << answer.raw;
    EXPECT_FALSE(answer.body.contains("password"));
  }
  EXPECT_EQ(call("GET", "/api/v1/status-pages").raw.find("hunter2"), std::string::npos);

  const Answer custom = call("PUT", "/api/v1/status-pages/1",
                             R"({"title":"Status","slug":"acme","custom_domain":"status.acme.example"})");
  EXPECT_EQ(custom.body["url"], "https://status.acme.example");

  const Answer taken = call("POST", "/api/v1/status-pages", R"({"title":"Other","slug":"acme"})");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.body["detail"], "Slug already in use");
  EXPECT_EQ(call("POST", "/api/v1/status-pages", R"({"title":"Other","slug":"other"})").status, 201);
  EXPECT_EQ(call("PUT", "/api/v1/status-pages/2", R"({"title":"Other","slug":"acme"})").status, 409);
}

TEST_F(SandboxTest, ChannelsShowAMaskedTargetAndADefaultName) {
  const Answer created = call("POST", "/api/v1/channels",
                              R"({"kind":"webhook","config":{"url":"https://hooks.example.com/T0/B1/xyz"}})");
  EXPECT_EQ(created.body["name"], "webhook channel");
  EXPECT_EQ(created.body["target"], "https://hooks.example.com/\u2026");
  EXPECT_EQ(created.body["config"], Json({{"url", "https://hooks.example.com/T0/B1/xyz"}}));
  // A PUT without a name gets the default name again; a secret left out is kept.
  const Answer renamed = call("PUT", "/api/v1/channels/1", R"({"kind":"webhook","name":"ops"})");
  EXPECT_EQ(renamed.body["target"], "https://hooks.example.com/\u2026");
  const Answer updated = call("PUT", "/api/v1/channels/1", R"({"kind":"slack","config":{}})");
  EXPECT_EQ(updated.body["name"], "slack channel");
  EXPECT_EQ(updated.body["target"], "");
}

TEST(MaskDestination, KeepsOnlyWhatIdentifiesTheKindOfDestination) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://hooks.example.com/services/T0/B1/secret", "https://hooks.example.com/\u2026"},
      {"https://user:pass@hooks.example.com:8443/x?token=1", "https://hooks.example.com:8443/\u2026"},
      {"https://ntfy.sh", "https://ntfy.sh"},
      {"https://ntfy.sh/", "https://ntfy.sh"},
      {"alice@example.com", "a\u2026@example.com"},
      {"-1001234567890", "\u20267890"},
      {"abcd", "\u2026"},
  };
  for (const auto& [destination, masked] : cases)
    EXPECT_EQ(maskDestination(destination), masked) << destination;
}

TEST_F(SandboxTest, QueuedFaultsAnswerMatchingRequestsInsteadOfTheApi) {
  const Answer queued =
      call("POST", "/_sandbox/faults",
           R"({"method":"POST","path":"/api/v1/chan*","times":2,"status":503,"body":"busy"})");
  ASSERT_EQ(queued.status, 201);
  // Another method or path leaves the fault queued.
  EXPECT_EQ(call("GET", "/api/v1/channels").status, 200);
  for (int i = 0; i < 2; ++i) {
    const Answer answer = call("POST", "/api/v1/channels", R"({"kind":"webhook","config":{}})");
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.raw, "busy");
  }
  // Faulted requests were not carried out.
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"webhook","config":{}})").body["id"], 1);
  EXPECT_EQ(call("GET", "/_sandbox/faults").body, Json::array());

  EXPECT_EQ(call("POST", "/_sandbox/faults", R"({"path":"/x","status":700})").status, 422);
  EXPECT_EQ(call("POST", "/_sandbox/faults", R"({"status":500})").status, 422);
}

TEST_F(SandboxTest, DroppedConnectionGivesNoAnswerAndDoesNothing) {
  call("POST", "/_sandbox/faults", R"({"path":"/api/v1/servers","drop":true})");
  httplib::Client fresh(sandbox_->baseUrl());
  const auto result = fresh.Post("/api/v1/servers", {{"Authorization", "Bearer test-key"}}, R"({"name":"s"})",
                                 "application/json");
  EXPECT_FALSE(result);
  EXPECT_EQ(call("GET", "/api/v1/servers").body, Json::array());
  const Json journal = call("GET", "/_sandbox/journal").body;
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0]["method"], "POST");
  EXPECT_EQ(journal[0]["status"], 0);
}

// Sends one raw request and reads until the server closes.
std::string rawExchange(const std::string& baseUrl, const std::string& request) {
  const int port = std::stoi(baseUrl.substr(baseUrl.rfind(':') + 1));
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  ::close(sock);
  return received;
}

TEST_F(SandboxTest, TruncatedAnswerDeclaresTheWholeLengthAndBreaksOff) {
  call("POST", "/_sandbox/faults", R"({"method":"POST","path":"/api/v1/servers","truncate":true})");
  const std::string body = R"({"name":"s"})";
  const std::string received = rawExchange(sandbox_->baseUrl(),
                                           "POST /api/v1/servers HTTP/1.1\r\nHost: x\r\n"
                                           "Authorization: Bearer test-key\r\n"
                                           "Content-Type: application/json\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_TRUE(received.starts_with("HTTP/1.1 201")) << received;
  const auto lengthAt = received.find("Content-Length: ");
  ASSERT_NE(lengthAt, std::string::npos) << received;
  const std::size_t declared = std::stoul(received.substr(lengthAt + 16));
  const std::string sent = received.substr(received.find("\r\n\r\n") + 4);
  EXPECT_GT(declared, 0u);
  EXPECT_EQ(sent.size(), declared / 2);
  // The service carried the request out; only its answer was lost.
  EXPECT_EQ(call("GET", "/api/v1/servers").body.size(), 1u);
}

TEST_F(SandboxTest, JournalRecordsExactlyWhatWasSent) {
  const std::string body = "{ \"kind\" : \"webhook\",\n \"config\": {}, \"name\": \"caf\xc3\xa9 \\u003c\" }";
  call("POST", "/api/v1/channels", body,
       {{"Authorization", "Bearer test-key"}, {"X-Trace", "a"}, {"X-Trace", "b"}});
  call("GET", "/api/v1/channels/1");
  call("GET", "/_sandbox/connections");

  const Json journal = call("GET", "/_sandbox/journal").body;
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0]["method"], "POST");
  EXPECT_EQ(journal[0]["path"], "/api/v1/channels");
  EXPECT_EQ(journal[0]["body"], body);
  EXPECT_EQ(journal[0]["body_base64"],
            "eyAia2luZCIgOiAid2ViaG9vayIsCiAiY29uZmlnIjoge30sICJuYW1lIjogImNhZsOpIFx1MDAzYyIgfQ==");
  EXPECT_EQ(journal[0]["headers"]["authorization"], "Bearer test-key");
  EXPECT_EQ(journal[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(journal[0]["headers"]["x-trace"], "a, b");
  EXPECT_FALSE(journal[0]["headers"].contains("remote_addr"));
  EXPECT_EQ(journal[0]["status"], 201);
  EXPECT_EQ(journal[1]["body"], "");
  EXPECT_EQ(journal[1]["status"], 200);

  // Reset drops the objects, the journal and the id counters.
  EXPECT_EQ(call("POST", "/_sandbox/reset").status, 204);
  EXPECT_EQ(call("GET", "/_sandbox/journal").body, Json::array());
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})").body["id"], 1);
}

TEST(RateLimit, RefillsItsBucketAtTheRateUpToTheBurst) {
  using namespace std::chrono_literals;
  const RateLimit::Clock::time_point t0 = RateLimit::Clock::now() + 1s;
  RateLimit limit(2, 2);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const auto expect = [&](RateLimit::Clock::time_point at, bool allowed, const Headers& headers) {
    const RateLimit::Decision d = limit.take(at);
    EXPECT_EQ(d.allowed, allowed);
    EXPECT_EQ(d.headers, headers);
  };
  expect(t0, true, {{"RateLimit-Limit", "2"}, {"RateLimit-Remaining", "1"}, {"RateLimit-Reset", "1"}});
  expect(t0, true, {{"RateLimit-Limit", "2"}, {"RateLimit-Remaining", "0"}, {"RateLimit-Reset", "1"}});
  // Empty: the next token is half a second away, which Retry-After rounds up to a whole second.
  expect(t0, false,
         {{"RateLimit-Limit", "2"},
          {"RateLimit-Remaining", "0"},
          {"RateLimit-Reset", "1"},
          {"Retry-After", "1"}});
  expect(t0 + 500ms, true,
         {{"RateLimit-Limit", "2"}, {"RateLimit-Remaining", "0"}, {"RateLimit-Reset", "1"}});
  // Ten idle seconds save up no more than the burst.
  expect(t0 + 10s, true, {{"RateLimit-Limit", "2"}, {"RateLimit-Remaining", "1"}, {"RateLimit-Reset", "1"}});
}

TEST(SandboxLimits, ARequestBeyondTheRateIsAnswered429AndJournaled) {
  // Half a request a second: a burst of one, and the next token two seconds away.
  SandboxOptions options = withControls();
  options.rateLimit = 0.5;
  options.latencyMs = 50;
  const auto sandbox = startSandbox(options);
  httplib::Client client(sandbox->baseUrl());
  const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kKey}};

  const auto start = std::chrono::steady_clock::now();
  const httplib::Result first = client.Get("/api/v1/monitors", auth);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(first->get_header_value("RateLimit-Remaining"), "0");
  const httplib::Result second = client.Get("/api/v1/monitors", auth);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 429);
  EXPECT_EQ(second->body, R"({"detail":"Rate limit exceeded"})");
  EXPECT_EQ(second->get_header_value("Retry-After"), "2");
  EXPECT_EQ(second->get_header_value("RateLimit-Limit"), "1");
  // The test controls are neither limited nor held back.
  const httplib::Result journal = client.Get("/_sandbox/journal");
  ASSERT_TRUE(journal);
  const Json entries = Json::parse(journal->body);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["status"], 200);
  EXPECT_EQ(entries[1]["status"], 429);
}

TEST_F(SandboxTest, ConnectionsAreCountedOncePerConnection) {
  call("POST", "/_sandbox/reset");
  const auto before = call("GET", "/_sandbox/connections").body["opened"].get<int>();
  for (int c = 0; c < 2; ++c) {
    httplib::Client client(sandbox_->baseUrl());
    client.set_keep_alive(true);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(client.Get("/api/v1/channels", {{"Authorization", "Bearer test-key"}}));
  }
  EXPECT_EQ(call("GET", "/_sandbox/connections").body["opened"].get<int>(), before + 2);
}

TEST_F(SandboxTest, ObjectsCanBeChangedBehindTheApisBack) {
  call("POST", "/api/v1/servers", R"({"name":"s"})");
  const Answer patched =
      call("PATCH", "/_sandbox/objects/servers/1", R"({"hostname":"web-1","online":true})");
  EXPECT_EQ(patched.status, 200);
  EXPECT_EQ(call("GET", "/api/v1/servers/1").body["hostname"], "web-1");
  EXPECT_EQ(call("DELETE", "/_sandbox/objects/servers/1").status, 204);
  EXPECT_EQ(call("GET", "/api/v1/servers/1").status, 404);
  EXPECT_EQ(call("DELETE", "/_sandbox/objects/servers/1").status, 404);
  EXPECT_EQ(call("DELETE", "/_sandbox/objects/widgets/1").status, 404);
}

TEST_F(SandboxTest, NextIdCanJumpPastTwoToThe53ButNeverBack) {
  call("POST", "/api/v1/channels", R"({"kind":"webhook","config":{}})");
  EXPECT_EQ(call("PUT", "/_sandbox/next-id/channels", R"({"next_id":1})").status, 409);
  EXPECT_EQ(call("PUT", "/_sandbox/next-id/channels", R"({"next_id":"2"})").status, 422);
  EXPECT_EQ(call("PUT", "/_sandbox/next-id/widgets", R"({"next_id":5})").status, 404);
  EXPECT_EQ(call("PUT", "/_sandbox/next-id/channels", R"({"next_id":9007199254740993})").status, 200);
  const Answer created = call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})");
  EXPECT_NE(created.raw.find(R"("id":9007199254740993)"), std::string::npos) << created.raw;
  EXPECT_EQ(call("GET", "/api/v1/channels/9007199254740993").status, 200);
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})").body["id"], 9007199254740994);
}

TEST_F(SandboxTest, LimitsBodySize) {
  const Answer answer = call("POST", "/api/v1/servers", R"({"name":")" + std::string(2 << 20, 'x') + "\"}");
  EXPECT_EQ(answer.status, 413);
  EXPECT_TRUE(answer.body["detail"].is_string());
}

TEST(SandboxControls, AreAbsentUnlessAskedFor) {
  auto sandbox = startSandbox({.apiKey = kKey});
  httplib::Client client(sandbox->baseUrl());
  for (const char* path : {"/_sandbox/journal", "/_sandbox/connections"}) {
    const auto result = client.Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404) << path;
  }
  const auto reset = client.Post("/_sandbox/reset");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->status, 404);
}

TEST(SandboxStart, RefusesRemoteAddressesAndMissingKeys) {
  std::string error;
  EXPECT_FALSE(Sandbox({.host = "0.0.0.0", .apiKey = kKey}).start(&error));
  EXPECT_NE(error.find("--allow-remote"), std::string::npos) << error;
  EXPECT_FALSE(Sandbox({.apiKey = ""}).start(&error));

  const std::pair<const char*, bool> hosts[] = {
      {"127.0.0.1", true},        {"127.1.2.3", true}, {"::1", true},       {"localhost", true},
      {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},  {"10.0.0.1", false}, {"::", false},
      {"example.com", false}};
  for (const auto& [host, loopback] : hosts) EXPECT_EQ(isLoopbackAddress(host), loopback) << host;
}

class SandboxDataFileTest : public SandboxTest {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelvor-sandbox-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "state.json";
    use(startSandbox(options()));
  }
  void TearDown() override {
    sandbox_.reset();
    std::filesystem::remove_all(dir_);
  }
  SandboxOptions options() const { return {.apiKey = kKey, .dataFile = file_, .testControls = true}; }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

TEST_F(SandboxDataFileTest, ObjectsAndCountersSurviveARestart) {
  call("POST", "/api/v1/channels", R"({"kind":"email","name":"ops","config":{"to":"ops@example.com"}})");
  call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})");
  call("DELETE", "/api/v1/channels/2");
  const std::string token = call("POST", "/api/v1/servers", R"({"name":"s"})").body["token"];
  call("POST", "/api/v1/status-pages", R"({"title":"t","slug":"p","visibility":"password","password":"pw"})");

  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            1);

  sandbox_->stop();
  use(startSandbox(options()));
  const Answer channels = call("GET", "/api/v1/channels");
  ASSERT_EQ(channels.body.size(), 1u);
  EXPECT_EQ(channels.body[0]["name"], "ops");
  EXPECT_EQ(call("POST", "/api/v1/channels", R"({"kind":"email","config":{}})").body["id"], 3);
  EXPECT_EQ(call("GET", "/api/v1/servers/1").raw.find(token), std::string::npos);
  // The stored password still satisfies a password page.
  EXPECT_EQ(
      call("PUT", "/api/v1/status-pages/1", R"({"title":"t2","slug":"p","visibility":"password"})").status,
      200);

  // Reset empties the file as well.
  call("POST", "/_sandbox/reset");
  sandbox_->stop();
  use(startSandbox(options()));
  EXPECT_EQ(call("GET", "/api/v1/channels").body, Json::array());
}

TEST_F(SandboxDataFileTest, MalformedDataFileStopsTheStart) {
  sandbox_->stop();
  for (const char* content : {"not json", R"({"version":1,"collections":{"channels":{"next_id":1,"objects":[)"
                                          R"({"id":5,"data":{},"internal":{}}]}}})"}) {
    std::ofstream(file_) << content;
    std::string error;
    EXPECT_FALSE(Sandbox(options()).start(&error));
    EXPECT_NE(error.find(file_.string()), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kelvor::sandbox
