#include "internal/provider/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "tests/unit/http/test_server.h"
#include "tfprovider/log.h"

namespace kelvor::provider {
namespace {

using std::chrono::seconds;
using testing::closedPort;
using testing::SeenRequest;
using testing::TestServer;

struct Answer {
  int status = 200;
  std::string body;
  httplib::Headers headers{};
};

// Answers from a script, then 200 with "{}" once the script runs out.
class ScriptedServer {
 public:
  ScriptedServer()
      : server_([this](const httplib::Request&, httplib::Response& res) {
          Answer a{200, "{}"};
          {
            std::lock_guard lock(mutex_);
            if (!script_.empty()) {
              a = script_.front();
              script_.pop_front();
            }
          }
          res.status = a.status;
          for (const auto& [name, value] : a.headers) res.set_header(name, value);
          if (!a.body.empty()) res.set_content(a.body, "application/json");
        }) {}

  void answer(Answer a, int times = 1) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), times, a);
  }

  TestServer& server() { return server_; }
  std::vector<SeenRequest> requests() const { return server_.requests(); }
  std::string url() const { return server_.url(); }

 private:
  std::mutex mutex_;
  std::deque<Answer> script_;
  TestServer server_;
};

// A client whose waits are recorded instead of slept: its own retry waits, and the pauses of its pace
// on a clock that the pauses move on.
struct RecordingClient {
  explicit RecordingClient(const std::string& url, const std::string& token = "tok")
      : client(NewClient(url, token)) {
    client.Sleep = [this](seconds s, std::stop_token) { waits.push_back(s); };
    client.Pace = std::make_shared<http::Pace>(
        kMaxRetryWait, http::Pace::Timing{.now = [this] { return clock; },
                                          .sleep =
                                              [this](http::Pace::Clock::duration d, std::stop_token) {
                                                paused.push_back(std::chrono::duration_cast<seconds>(d));
                                                clock += d;
                                              }});
  }
  Client client;
  std::vector<seconds> waits;
  std::vector<seconds> paused;
  http::Pace::Clock::time_point clock = http::Pace::Clock::now();
};

TEST(NewClient, DropsTrailingSlashesAndSetsTheTimeOut) {
  const Client c = NewClient("https://api.kelvor.example/base///", "k");
  EXPECT_EQ(c.BaseURL, "https://api.kelvor.example/base");
  EXPECT_EQ(c.Token, "k");
  EXPECT_EQ(c.HTTP->timeout(), seconds(60));
}

TEST(ClientDo, SendsHeadersAndBodyOnlyWhereTheMethodCarriesOne) {
  ScriptedServer s;
  RecordingClient rc(s.url() + "/", "secret-key");
  const json::Value body = json::Object{{"name", "<web>"}, {"interval_minutes", 5}};
  struct Case {
    const char* method;
    bool withBody;
  };
  for (const Case c : {Case{"GET", false}, Case{"DELETE", false}, Case{"POST", true}, Case{"PUT", true}}) {
    json::Object out;
    EXPECT_TRUE(rc.client.Do({}, c.method, "/monitors/7", c.withBody ? &body : nullptr,
                             c.withBody || std::string(c.method) == "GET" ? &out : AnswerTarget{}));
    const SeenRequest seen = s.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.path, "/api/v1/monitors/7");
    EXPECT_EQ(seen.header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("User-Agent"), "terraform-provider-kelvor");
    EXPECT_EQ(seen.has("Content-Type"), c.withBody) << c.method;
    EXPECT_EQ(seen.header("Content-Type"), c.withBody ? "application/json" : "");
    EXPECT_EQ(seen.body, c.withBody ? R"({"interval_minutes":5,"name":"\u003cweb\u003e"})" : "");
    EXPECT_EQ(seen.header("Content-Length"), c.withBody ? std::to_string(seen.body.size()) : "");
  }
  EXPECT_TRUE(rc.waits.empty());
}

TEST(ClientDo, RetriesAServerErrorWithTheSameBody) {
  ScriptedServer s;
  s.answer({503, "busy"});
  s.answer({200, R"({"id": 42, "name": "web"})"});
  RecordingClient rc(s.url());
  const json::Value body = json::Object{{"name", "web"}, {"weight", 0.5}};
  json::Object out;
  EXPECT_TRUE(rc.client.Do({}, "PUT", "/monitors/42", &body, &out));
  EXPECT_EQ(rc.waits, std::vector<seconds>{seconds(2)});
  const auto seen = s.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"name":"web","weight":0.5})");
  EXPECT_EQ(seen[1].body, seen[0].body);
  EXPECT_EQ(out, (json::Object{{"id", 42}, {"name", "web"}}));
}

TEST(ClientDo, ThrottledAnswersPauseThePaceAndUseUpRetriesOnlyAfterTheAllowance) {
  // Within the allowance a 429 costs no retry, even for a create: the service did nothing.
  {
    ScriptedServer s;
    s.answer({429, R"({"detail": "slow down"})", {{"Retry-After", "3"}}}, 5);
    RecordingClient rc(s.url());
    json::Object out;
    const json::Value body = json::Object{};
    EXPECT_TRUE(rc.client.Do({}, "POST", "/channels", &body, &out));
    EXPECT_EQ(s.requests().size(), 6u);
    EXPECT_EQ(rc.paused, std::vector<seconds>(5, seconds(3)));
    EXPECT_TRUE(rc.waits.empty());
  }
  // Past it, each 429 uses up a retry as any other failure does.
  ScriptedServer s;
  s.answer({429, R"({"detail": "slow down"})", {{"Retry-After", "60"}}}, 13);
  RecordingClient rc(s.url());
  const auto done = rc.client.Do({}, "GET", "/channels/1");
  ASSERT_FALSE(done);
  ASSERT_NE(done.error().api(), nullptr);
  EXPECT_EQ(done.error().text(), "Kelvor API 429: slow down");
  EXPECT_FALSE(done.error().mayHaveActed());
  EXPECT_EQ(rc.paused, std::vector<seconds>(10, seconds(60)));
  EXPECT_EQ(rc.waits, (std::vector<seconds>{seconds(60), seconds(60)}));
  EXPECT_EQ(s.requests().size(), 13u);
}

TEST(ClientDo, ReturnsTheLastTransportErrorAfterThreeAttempts) {
  const std::string base = "http://user:hunter2@127.0.0.1:" + std::to_string(closedPort());
  RecordingClient rc(base);
  json::Object out;
  const auto done = rc.client.Do({}, "GET", "/servers/3", nullptr, &out);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Transport);
  EXPECT_NE(done.error().text().find("GET \"http://user:xxxxx@127.0.0.1:"), std::string::npos)
      << done.error().text();
  EXPECT_NE(done.error().text().find("/api/v1/servers/3\""), std::string::npos) << done.error().text();
  EXPECT_EQ(done.error().text().find("hunter2"), std::string::npos);
  EXPECT_FALSE(IsNotFound(done));
  EXPECT_EQ(rc.waits, (std::vector<seconds>{seconds(2), seconds(4)}));
}

TEST(ClientDo, BuildsTheErrorDetailFromTheAnswer) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const std::string html = "<html>\n<body>Bad Gateway</body>\n</html>\n";
  const Case cases[] = {
      {400, R"({"detail": "name is required"})", "Kelvor API 400: name is required"},
      {422, R"({"detail": [{"msg": "bad <url>", "loc": ["body", "url"]}]})",
       R"(Kelvor API 422: [{"loc":["body","url"],"msg":"bad \u003curl\u003e"}])"},
      {400, R"({"detail": 12.50})", "Kelvor API 400: 12.5"},
      {400, R"({"Detail": "any case"})", "Kelvor API 400: any case"},
      {400, R"({"DETAIL": "loose", "detail": "exact"})", "Kelvor API 400: exact"},
      {502, html, "Kelvor API 502: " + html},
      {410, "", "Kelvor API 410: "},
      {409, "{ \"detail\" : null }\n", "Kelvor API 409: { \"detail\" : null }\n"},
      {400, R"("just text")", R"(Kelvor API 400: "just text")"},
      {403, R"({"error": "forbidden"})", R"(Kelvor API 403: {"error": "forbidden"})"},
      {301, "", "Kelvor API 301: "},  // a redirect without a target ends here
  };
  ScriptedServer s;
  RecordingClient rc(s.url());
  for (const Case& c : cases) {
    s.answer({c.status, c.body}, c.status >= 500 ? 3 : 1);
    json::Object out;
    const auto done = rc.client.Do({}, "GET", "/monitors/1", nullptr, &out);
    ASSERT_FALSE(done) << c.want;
    EXPECT_EQ(done.error().kind(), Error::Kind::API);
    EXPECT_EQ(done.error().text(), c.want);
    EXPECT_FALSE(IsNotFound(done)) << c.want;
    EXPECT_TRUE(out.empty());
  }
}

TEST(ClientDo, RetriesACreateOnlyWhenTheServiceCannotHaveActed) {
  struct Case {
    const char* method;
    int status;
    std::size_t attempts;
    bool mayHaveActed;
  };
  const Case cases[] = {
      {"POST", 503, 1, true}, {"POST", 500, 1, true},   {"POST", 504, 1, true},
      {"PUT", 503, 3, true},  {"DELETE", 502, 3, true},
  };
  for (const Case& c : cases) {
    ScriptedServer s;
    s.answer({c.status, R"({"detail": "no"})"}, 3);
    RecordingClient rc(s.url());
    const json::Value body = json::Object{};
    const auto done =
        rc.client.Do({}, c.method, "/monitors", std::string(c.method) == "DELETE" ? nullptr : &body);
    ASSERT_FALSE(done);
    EXPECT_EQ(s.requests().size(), c.attempts) << c.method << " " << c.status;
    EXPECT_EQ(done.error().mayHaveActed(), c.mayHaveActed) << c.method << " " << c.status;
  }

  // Nothing of it left: retried, and the service cannot have acted.
  RecordingClient unreachable("http://127.0.0.1:" + std::to_string(closedPort()));
  const json::Value body = json::Object{};
  const auto done = unreachable.client.Do({}, "POST", "/monitors", &body);
  ASSERT_FALSE(done);
  EXPECT_EQ(unreachable.waits.size(), 2u);
  EXPECT_FALSE(done.error().mayHaveActed());
}

TEST(ClientDo, WaitsWhatRetryAfterAsksWithinACap) {
  struct Case {
    std::string retryAfter;
    seconds wait;
  };
  const Case cases[] = {
      {"1", seconds(1)},
      {"99999", kMaxRetryWait},
      {"0", seconds(2)},                              // no wait asked: our own
      {"-5", seconds(2)},                             // not a wait
      {"Tue, 01 Jan 2002 00:00:00 GMT", seconds(2)},  // long past
  };
  for (const Case& c : cases) {
    ScriptedServer s;
    s.answer({503, R"({"detail": "busy"})", {{"Retry-After", c.retryAfter}}});
    RecordingClient rc(s.url());
    json::Object out;
    EXPECT_TRUE(rc.client.Do({}, "GET", "/channels/1", nullptr, &out)) << c.retryAfter;
    EXPECT_EQ(rc.waits, std::vector<seconds>{c.wait}) << c.retryAfter;
  }
}

TEST(ClientDo, TriesAsOftenAsConfigured) {
  for (const int retries : {0, 1, 4}) {
    ScriptedServer s;
    s.answer({500, R"({"detail": "down"})"}, retries + 1);
    RecordingClient rc(s.url());
    rc.client.MaxRetries = retries;
    const auto done = rc.client.Do({}, "GET", "/servers/1");
    ASSERT_FALSE(done);
    EXPECT_EQ(s.requests().size(), static_cast<std::size_t>(retries + 1));
    std::vector<seconds> waits;
    for (int attempt = 1; attempt <= retries; ++attempt) waits.push_back(seconds(2 * attempt));
    EXPECT_EQ(rc.waits, waits);
  }
  const Client c = NewClient("https://kelvor.example", "k", {.requestTimeout = seconds(7), .maxRetries = 5});
  EXPECT_EQ(c.HTTP->timeout(), seconds(7));
  EXPECT_EQ(c.MaxRetries, 5);
}

// A 404 is the object's absence only in the service's own words, for a collection the endpoint serves.
TEST(ClientDo, TakesA404AsGoneOnlyFromTheService) {
  const std::string serviceBody = R"({"detail": "Not found"})";
  const std::vector<std::string> objectOnly{"/api/v1/monitors/7/config"};
  const std::vector<std::string> andCollection{"/api/v1/monitors/7/config", "/api/v1/monitors"};
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // the 404 is the first; the rest answer the read of the collection
    bool gone;
    std::vector<std::string> paths;
    std::string says;  // part of the error's text
  };
  const Case cases[] = {
      {"the collection is the service's list",
       {{404, serviceBody}, {200, R"([{"id": 3, "name": "a"}, {"id": 4}])"}},
       true,
       andCollection,
       ""},
      {"the collection is empty", {{404, serviceBody}, {200, "[]"}}, true, andCollection, ""},
      {"the collection's read waits out a 429",
       {{404, serviceBody}, {429, "", {{"Retry-After", "3"}}}, {200, "[]"}},
       true,
       {"/api/v1/monitors/7/config", "/api/v1/monitors", "/api/v1/monitors"},
       ""},
      {"an HTML page",
       {{404, "<html>Not Found</html>"}},
       false,
       objectOnly,
       "not the Kelvor API's JSON error"},
      {"JSON without a detail", {{404, R"({"error": "nope"})"}}, false, objectOnly, "JSON error"},
      {"a detail of another shape", {{404, R"({"DETAIL": 0})"}}, false, objectOnly, "JSON error"},
      {"the collection is not there either",
       {{404, serviceBody}, {404, serviceBody}},
       false,
       andCollection,
       "GET /api/v1/monitors, read to check that the endpoint serves it, answered status 404"},
      {"the collection is a portal's page",
       {{404, serviceBody}, {200, "<html><body>Welcome</body></html>"}},
       false,
       andCollection,
       "answered status 200 with something other than the Kelvor API's JSON list"},
      {"the collection's entries are not the service's",
       {{404, serviceBody}, {200, R"([{"name": "x"}])"}},
       false,
       andCollection,
       "something other than the Kelvor API's JSON list"},
      {"the collection still lists the object",
       {{404, serviceBody}, {200, R"([{"id": 7, "name": "web"}])"}},
       false,
       andCollection,
       "The object is kept in the state: GET /api/v1/monitors, read to check that the endpoint serves it, "
       "lists the object 7"},
  };
  for (const Case& c : cases) {
    ScriptedServer s;
    RecordingClient rc(s.url());
    // An earlier success vouches for nothing.
    ASSERT_TRUE(rc.client.Do({}, "DELETE", "/channels/1"));
    const std::size_t before = s.requests().size();
    for (const Answer& a : c.answers) s.answer(a);
    json::Object out;
    const auto done = rc.client.Do({}, "GET", "/monitors/7/config", nullptr, &out);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(IsNotFound(done), c.gone) << c.name;
    ASSERT_NE(done.error().api(), nullptr) << c.name;
    EXPECT_EQ(done.error().api()->Status, 404) << c.name;
    const auto seen = s.requests();
    std::vector<std::string> paths;
    for (std::size_t i = before; i < seen.size(); ++i) paths.push_back(seen[i].path);
    EXPECT_EQ(paths, c.paths) << c.name;
    if (!c.gone) {
      EXPECT_NE(done.error().text().find(c.says), std::string::npos) << c.name << ": " << done.error().text();
      EXPECT_NE(done.error().text().find("GET went to 127.0.0.1:"), std::string::npos) << done.error().text();
      EXPECT_NE(done.error().text().find("/api/v1/monitors/7/config: check the provider's endpoint"),
                std::string::npos)
          << done.error().text();
    }
  }
}

TEST(ClientDo, TakesNo404ReachedThroughARedirectElsewhere) {
  ScriptedServer elsewhere;
  elsewhere.answer({404, R"({"detail": "Not found"})"});
  ScriptedServer s;
  s.answer({302, "", {{"Location", elsewhere.url() + "/api/v1/servers/5"}}});
  RecordingClient rc(s.url());
  const auto done = rc.client.Do({}, "GET", "/servers/5");
  ASSERT_FALSE(done);
  EXPECT_FALSE(IsNotFound(done));
  EXPECT_NE(done.error().text().find("where a redirect led away from the endpoint"), std::string::npos)
      << done.error().text();
  EXPECT_EQ(s.requests().size(), 1u);  // nothing else is read to judge it
}

// Many operations meeting 404s of one type at once wait for one read of its collection, which reads
// no further than its first entry; the verdict then holds for the rest of the process.
TEST(ClientDo, ReadsACollectionOnceForAllItsObjects) {
  std::atomic<int> listings = 0;
  std::atomic<std::size_t> listingBytesSent = 0;
  const std::string entry = R"({"id": 1, "name": "a server listed to make the answer long"},)";
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/servers") {
      ++listings;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // 64 MiB of entries, sent as the client takes them.
      res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
        std::string chunk = offset == 0 ? "[" : "";
        while (chunk.size() < 64 * 1024) chunk += entry;
        listingBytesSent += chunk.size();
        if (offset > (64u << 20)) {
          sink.done();
          return true;
        }
        return sink.write(chunk.data(), chunk.size());
      });
      return;
    }
    res.status = 404;
    res.set_content(R"({"detail": "Not found"})", "application/json");
  });
  RecordingClient rc(server.url());
  std::vector<std::future<bool>> gone;
  for (int i = 2; i < 10; ++i) {
    gone.push_back(std::async(std::launch::async, [&, i] {
      return IsNotFound(rc.client.Do({}, "GET", "/servers/" + std::to_string(i)));
    }));
  }
  for (auto& g : gone) EXPECT_TRUE(g.get());
  EXPECT_TRUE(IsNotFound(rc.client.Do({}, "DELETE", "/servers/11")));
  EXPECT_EQ(listings.load(), 1);
  EXPECT_LT(listingBytesSent.load(), std::size_t{16} << 20);
}

TEST(ClientDo, ReadsAValidationErrorListInWords) {
  struct Case {
    std::string detail;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const Case cases[] = {
      {R"([{"loc": ["body", "slo_target"], "msg": "Input should be less than or equal to 100", "input": 150},
           {"loc": ["body", "steps", 0, "url"], "msg": "Field required"},
           {"loc": ["query", "limit"], "msg": "too many"}])",
       {{"slo_target", "slo_target: Input should be less than or equal to 100"},
        {"steps", "steps.0.url: Field required"},
        {"", "query.limit: too many"}}},
      {R"([{"loc": ["body", "name"], "msg": "bad"}, {"loc": ["body", "x"]}])", {}},  // a message is missing
      {R"("Slug already in use")", {}},
      {R"([])", {}},
  };
  for (const Case& c : cases) {
    ScriptedServer s;
    s.answer({422, R"({"detail": )" + c.detail + "}"});
    RecordingClient rc(s.url());
    const json::Value body = json::Object{};
    const auto done = rc.client.Do({}, "PUT", "/monitors/1", &body);
    ASSERT_TRUE(!done && done.error().api()) << c.detail;
    std::vector<std::pair<std::string, std::string>> fields;
    for (const FieldError& f : done.error().api()->Fields) fields.emplace_back(f.Member, f.Message);
    EXPECT_EQ(fields, c.fields) << c.detail;
  }
}

TEST(ClientDo, ACreateThatTimesOutIsNotSentAgain) {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool released = false;
  // Answers only after the client has given up, however long sending took on a busy machine.
  TestServer slow([&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.wait_for(lock, seconds(30), [&] { return released; });
    res.set_content(R"({"id": 1})", "application/json");
  });
  RecordingClient rc(slow.url());
  rc.client.HTTP = std::make_shared<const http::Client>(seconds(2));
  const json::Value body = json::Object{};
  const auto done = rc.client.Do({}, "POST", "/servers", &body);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Transport);
  EXPECT_TRUE(done.error().mayHaveActed());
  EXPECT_EQ(arrived, 1);
  EXPECT_TRUE(rc.waits.empty());
}

TEST(ClientDo, KeepsSecretsAndBulkOutOfTheErrorDetail) {
  ScriptedServer s;
  s.answer({422, R"({"detail": [{"loc": ["body", "password"], "msg": "too short", "type": "string_too_short",
                                 "input": "hunter2"}]})"});
  s.answer({400, std::string(100000, 'a')});
  RecordingClient rc(s.url());
  const auto echoed = rc.client.Do({}, "GET", "/status-pages/1");
  ASSERT_FALSE(echoed);
  EXPECT_EQ(echoed.error().text(),
            R"(Kelvor API 422: [{"loc":["body","password"],"msg":"too short","type":"string_too_short"}])");

  const auto bulky = rc.client.Do({}, "GET", "/status-pages/1");
  ASSERT_FALSE(bulky);
  EXPECT_LT(bulky.error().text().size(), 4200u);
  EXPECT_NE(bulky.error().text().find("more bytes)"), std::string::npos);
}

TEST(ClientDo, LeavesTheTargetAloneWhenTheAnswerIsEmpty) {
  ScriptedServer s;
  s.answer({204, ""});
  s.answer({200, ""});
  RecordingClient rc(s.url());
  const json::Value body = json::Object{{"a", 1}};
  for (const char* method : {"PUT", "GET"}) {
    json::Object out{{"kept", true}};
    EXPECT_TRUE(
        rc.client.Do({}, method, "/status-pages/9", std::string(method) == "PUT" ? &body : nullptr, &out));
    EXPECT_EQ(out, (json::Object{{"kept", true}})) << method;
  }
}

TEST(ClientDo, DecodesIntoTheCallersTarget) {
  ScriptedServer s;
  s.answer({200, R"([{"id": 1, "name": "ops"}, null])"});
  s.answer({200, "[]"});
  s.answer({200, R"({"ignored": true})"});
  RecordingClient rc(s.url());

  std::vector<json::Object> list;
  EXPECT_TRUE(rc.client.Do({}, "GET", "/channels", nullptr, &list));
  EXPECT_EQ(list, (std::vector<json::Object>{{{"id", 1}, {"name", "ops"}}, {}}));

  // A successful answer that does not fit is not retried: the service may have acted on it.
  json::Object out;
  const auto done = rc.client.Do({}, "POST", "/channels", nullptr, &out);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Decoding);
  EXPECT_TRUE(done.error().mayHaveActed());
  EXPECT_EQ(s.requests().size(), 2u);

  EXPECT_TRUE(rc.client.Do({}, "DELETE", "/channels/1"));
  EXPECT_TRUE(rc.waits.empty());
}

TEST(ClientDo, RefusesWhatCannotBeSentWithoutRetrying) {
  struct Case {
    std::string baseURL;
    std::string token;
    std::string method;
    json::Value body;
    Error::Kind kind;
  };
  ScriptedServer s;
  const Case cases[] = {
      {s.url(), "t", "POST", json::Object{{"x", std::nan("")}}, Error::Kind::Encoding},
      {s.url(), "t", "PUT", json::Array{std::numeric_limits<double>::infinity()}, Error::Kind::Encoding},
      {s.url(), "t", "GE T", json::Value(), Error::Kind::Request},
      {s.url(), "t\r\nX-Injected: 1", "GET", json::Value(), Error::Kind::Request},
      {"file:///etc", "t", "GET", json::Value(), Error::Kind::Request},
      {"not a url", "t", "GET", json::Value(), Error::Kind::Request},
  };
  for (const Case& c : cases) {
    RecordingClient rc(c.baseURL, c.token);
    json::Object out;
    const auto done = rc.client.Do({}, c.method, "/monitors", c.body.isNull() ? nullptr : &c.body, &out);
    ASSERT_FALSE(done) << c.method << " " << c.baseURL;
    EXPECT_EQ(done.error().kind(), c.kind) << done.error().text();
    EXPECT_EQ(done.error().text().find("X-Injected"), std::string::npos) << done.error().text();
    EXPECT_TRUE(rc.waits.empty());
  }
  EXPECT_TRUE(s.requests().empty());
}

TEST(ClientDo, CancellationAbortsTheExchangeInFlight) {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait_for(lock, seconds(30), [&] { return released; });
    res.set_content("{}", "application/json");
  });
  RecordingClient rc(server.url());
  std::stop_source stop;
  std::thread canceller([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived; });
    stop.request_stop();
  });

  json::Object out;
  const auto done = rc.client.Do(stop.get_token(), "GET", "/monitors/1", nullptr, &out);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  canceller.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Transport);
  EXPECT_NE(done.error().text().find("cancelled"), std::string::npos) << done.error().text();
  // A stopped operation neither waits nor tries again.
  EXPECT_TRUE(rc.waits.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

// What a user reading TF_LOG needs about each exchange, and what must never be there.
TEST(ClientDo, LogsEachAttemptAndEachRetryButNeverTheCredential) {
  namespace log = tfprovider::log;
  std::vector<nlohmann::json> lines;
  log::redirect(log::Level::Trace,
                [&](std::string_view line) { lines.push_back(nlohmann::json::parse(line)); });
  ScriptedServer s;
  s.answer({503, R"({"detail":"busy"})"});
  RecordingClient rc(s.url(), "very-secret-api-key");
  const json::Value body = json::Object{{"name", "web"}};
  json::Object out;
  const auto done = rc.client.Do({}, "PUT", "/monitors/7", &body, &out);
  log::redirect(log::Level::Off, nullptr);
  ASSERT_TRUE(done) << done.error().text();

  std::vector<std::string> messages;
  for (const nlohmann::json& line : lines) {
    messages.push_back(line["@message"]);
    EXPECT_EQ(line["@module"], "kelvor");
    EXPECT_EQ(line.dump().find("very-secret-api-key"), std::string::npos) << line.dump();
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"HTTP request", "HTTP request body", "HTTP response body",
                                                "Retrying HTTP request", "HTTP request", "HTTP request body",
                                                "HTTP response body"}));
  EXPECT_EQ(lines[0]["http_method"], "PUT");
  EXPECT_EQ(lines[0]["http_path"], "/monitors/7");
  EXPECT_EQ(lines[0]["http_status"], 503);
  EXPECT_EQ(lines[0]["http_attempt"], 1);
  EXPECT_EQ(lines[0]["http_request_bytes"], 14);
  EXPECT_EQ(lines[1]["http_body"], R"({"name":"web"})");
  EXPECT_EQ(lines[2]["http_body"], R"({"detail":"busy"})");
  EXPECT_EQ(lines[3]["@level"], "warn");
  EXPECT_EQ(lines[3]["reason"], "status 503");
  EXPECT_EQ(lines[3]["wait_seconds"], 2);
  EXPECT_EQ(lines[4]["http_status"], 200);
  EXPECT_EQ(lines[4]["http_attempt"], 2);
}

TEST(ClientDo, ReusesIdleConnectionsAcrossCallsAndThreads) {
  ScriptedServer s;
  RecordingClient rc(s.url());
  for (int i = 0; i < 5; ++i) {
    json::Object out;
    ASSERT_TRUE(rc.client.Do({}, "GET", "/monitors/1", nullptr, &out));
  }
  EXPECT_EQ(s.server().connections(), 1u);

  constexpr int kThreads = 10;
  std::vector<std::future<int>> failures;
  for (int t = 0; t < kThreads; ++t) {
    failures.push_back(std::async(std::launch::async, [&] {
      int failed = 0;
      for (int i = 0; i < 30; ++i) {
        json::Object out;
        failed += !rc.client.Do({}, "GET", "/monitors/1", nullptr, &out).ok();
      }
      return failed;
    }));
  }
  for (auto& f : failures) EXPECT_EQ(f.get(), 0);
  EXPECT_LE(s.server().connections(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace kelvor::provider
