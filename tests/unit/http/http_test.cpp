#include "internal/http/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>

#include "tests/unit/http/test_server.h"

namespace kelvor::http {
namespace {

using kelvor::testing::SelfSignedCertificate;
using kelvor::testing::TestServer;

// A copy: callers hold on to it past the temporary result it comes from.
Response responseOf(const Result<Response, Error>& result) {
  if (!result) ADD_FAILURE() << result.error().message;
  return result ? *result : Response{};
}

Error errorOf(const Result<Response, Error>& result) {
  if (result) {
    ADD_FAILURE() << "status " << result->status << ", " << result->body.size() << " bytes";
    return {};
  }
  return result.error();
}

// Declares `announced` bytes, sends `sent` of them in chunks, then drops the connection.
void cutAnswer(httplib::Response& res, int status, std::size_t announced, std::size_t sent) {
  res.status = status;
  res.set_content_provider(announced, "application/json",
                           [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (offset >= sent) return false;
                             const std::string chunk(std::min<std::size_t>(sent - offset, 1 << 20), 'x');
                             return sink.write(chunk.data(), chunk.size());
                           });
}

TEST(HttpClient, ASuccessCutShortIsAnErrorAFailureKeepsItsStatus) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    cutAnswer(res, std::stoi(req.path.substr(1)), 100, 10);
  });
  const Client client;
  const Error cut = errorOf(client.send({.method = "GET", .url = server.url() + "/200"}));
  EXPECT_EQ(cut.kind, Error::Kind::Transport);
  EXPECT_NE(cut.message.find("the answer (status 200) broke off after 10 bytes of its body"),
            std::string::npos)
      << cut.message;

  const Response failure = responseOf(client.send({.method = "GET", .url = server.url() + "/404"}));
  EXPECT_EQ(failure.status, 404);
  EXPECT_EQ(failure.body, std::string(10, 'x'));
}

TEST(HttpClient, TimesOutAsATransportErrorBeforeOrDuringTheBody) {
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  const auto hold = [&] {
    std::unique_lock lock(mutex);
    released.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
  };
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/before") {
      hold();
      res.set_content("late", "text/plain");
      return;
    }
    // Headers and the start of the body, then nothing.
    res.set_content_provider(100, "application/json",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("{\"id\":", 6);
                               hold();
                               return false;
                             });
  });
  const Client client(std::chrono::milliseconds(300));
  const Error before = errorOf(client.send({.method = "GET", .url = server.url() + "/before"}));
  const Error during = errorOf(client.send({.method = "GET", .url = server.url() + "/during"}));
  {
    std::lock_guard lock(mutex);
    done = true;
    released.notify_all();
  }
  for (const Error& e : {before, during}) {
    EXPECT_EQ(e.kind, Error::Kind::Transport);
    EXPECT_NE(e.message.find("timed out"), std::string::npos) << e.message;
  }
  EXPECT_NE(before.message.find("GET \"" + server.url() + "/before\": "), std::string::npos)
      << before.message;
  EXPECT_NE(during.message.find("broke off after 6 bytes"), std::string::npos) << during.message;
}

TEST(HttpClient, BoundsWhatItReadsOfAnAnswer) {
  constexpr std::size_t kHuge = 200u << 20;
  std::atomic<std::size_t> served{0};
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.path.substr(1));
    res.set_content_provider(kHuge, "text/plain",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::string chunk(std::min<std::size_t>(kHuge - offset, 1 << 20), 'x');
                               served += chunk.size();
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  const Client client;
  const Error tooLarge = errorOf(client.send({.method = "GET", .url = server.url() + "/200"}));
  EXPECT_EQ(tooLarge.kind, Error::Kind::Transport);
  EXPECT_NE(tooLarge.message.find("larger than 32 MiB"), std::string::npos) << tooLarge.message;

  const Response failure = responseOf(client.send({.method = "GET", .url = server.url() + "/500"}));
  EXPECT_EQ(failure.status, 500);
  EXPECT_EQ(failure.body.size(), kMaxErrorBodyBytes);
  // Neither answer was read to its end.
  EXPECT_LT(served.load(), kHuge);
}

TEST(HttpClient, RefusesAnOversizedHeaderSayingSo) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/one-line") {
      res.set_header("X-Big", std::string(1 << 20, 'a'));
    } else {
      for (int i = 0; i < 100; ++i) res.set_header("X-Many-" + std::to_string(i), std::string(1000, 'b'));
    }
    res.set_content("{}", "application/json");
  });
  const Client client;
  for (const char* path : {"/one-line", "/many-lines"}) {
    const Error e = errorOf(client.send({.method = "GET", .url = server.url() + path}));
    EXPECT_EQ(e.kind, Error::Kind::Transport);
    EXPECT_NE(e.message.find("the answer's header is too large"), std::string::npos)
        << path << ": " << e.message;
  }
}

TEST(HttpClient, ReadsRetryAfterAsSecondsOrADate) {
  const auto dateIn = [](std::chrono::seconds offset) {
    const std::time_t t = std::time(nullptr) + offset.count();
    char text[64];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(text);
  };
  const auto wait = [](std::string value) {
    return retryAfter(Response{.status = 503, .headers = {{"retry-after", std::move(value)}}});
  };
  EXPECT_EQ(wait("7"), std::chrono::seconds(7));
  EXPECT_EQ(wait("99999999999999999999999"), std::chrono::seconds(std::numeric_limits<std::int64_t>::max()));
  const auto ahead = wait(dateIn(std::chrono::seconds(30)));
  ASSERT_TRUE(ahead);
  // Less by the time the test took since it wrote the date, which a busy machine may stretch.
  EXPECT_GE(*ahead, std::chrono::seconds(10));
  EXPECT_LE(*ahead, std::chrono::seconds(30));
  for (const std::string& refused : std::vector<std::string>{"0", "-5", "+5", "1.5", "", "soon", "5 s",
                                                             dateIn(-std::chrono::seconds(60))}) {
    EXPECT_EQ(wait(refused), std::nullopt) << refused;
  }
  EXPECT_EQ(retryAfter(Response{.status = 503}), std::nullopt);
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    const int hop = std::stoi(req.path.substr(1));
    if (hop == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect("/" + std::to_string(hop - 1));
    }
  });
  const Client client;
  EXPECT_EQ(responseOf(client.send({.method = "GET", .url = server.url() + "/10"})).body, "arrived");
  EXPECT_EQ(errorOf(client.send({.method = "GET", .url = server.url() + "/11"})).kind,
            Error::Kind::Transport);
}

TEST(HttpClient, RedirectsElsewhereOnlyForGETWithoutCredentials) {
  TestServer elsewhere(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  TestServer origin([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/here") {
      res.set_content("{}", "application/json");
    } else if (req.path == "/local") {
      res.set_redirect("/here", 307);
    } else {
      res.set_redirect(elsewhere.url() + "/there", 307);
    }
  });
  const Client client;
  const std::vector<Header> auth = {{"Authorization", "Bearer secret"}};

  // Within the origin every method follows, body and credentials included.
  EXPECT_EQ(responseOf(client.send({"POST", origin.url() + "/local", auth, "{\"a\":1}"})).status, 200);
  ASSERT_EQ(origin.requests().size(), 2u);
  EXPECT_EQ(origin.requests()[1].body, "{\"a\":1}");
  EXPECT_EQ(origin.requests()[1].header("Authorization"), "Bearer secret");

  for (const char* method : {"POST", "PUT", "DELETE"}) {
    const Error refused = errorOf(client.send({method, origin.url() + "/away", auth, "{\"secret\":1}"}));
    EXPECT_EQ(refused.kind, Error::Kind::Transport);
    EXPECT_NE(refused.message.find("redirect to \"" + elsewhere.url() + "/there\" refused"),
              std::string::npos)
        << refused.message;
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  EXPECT_EQ(responseOf(client.send({"GET", origin.url() + "/away", auth})).status, 200);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].has("Authorization"));
}

TEST(HttpClient, NeverRedirectsFromHttpsToHttp) {
  TestServer plain(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  const SelfSignedCertificate tls;
  httplib::SSLServer secure(tls.cert.c_str(), tls.key.c_str());
  secure.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url() + "/", 307);
  });
  const testing::Serving serving(secure);

  ::setenv("SSL_CERT_FILE", tls.cert.c_str(), 1);
  const Client client;
  ::unsetenv("SSL_CERT_FILE");
  const Error refused =
      errorOf(client.send({"GET", "https://localhost:" + std::to_string(serving.port()) + "/"}));
  EXPECT_NE(refused.message.find("refused: it leaves https"), std::string::npos) << refused.message;
  EXPECT_TRUE(plain.requests().empty());
}

// Answers the first request on each connection and keeps it open; closes the connection on the second
// without answering, as a server that goes away between requests does.
class ClosingServer {
 public:
  ClosingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (int conn; (conn = ::accept(listener_, nullptr, nullptr)) >= 0;) {
        for (int onConnection = 1; readRequest(conn); ++onConnection) {
          ++requests;
          if (onConnection > 1) break;
          const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
          (void)::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(conn);
      }
    });
  }
  ~ClosingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  std::atomic<int> requests{0};

 private:
  // Reads one request with a Content-Length body; false when the connection ends first.
  static bool readRequest(int conn) {
    std::string in;
    char buf[4096];
    std::size_t end = std::string::npos;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    if (const auto at = in.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(in.substr(at + 16));
    while (in.size() < end + 4 + length) {
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, SendsAPostOnlyOnceWhenTheConnectionClosesUnanswered) {
  struct Case {
    const char* method;
    int requests;  // seen by the server over both calls
    bool secondSucceeds;
  };
  for (const Case c : {Case{"GET", 3, true}, Case{"PUT", 3, true}, Case{"POST", 2, false}}) {
    ClosingServer server;
    const Client client;
    const std::optional<std::string> body =
        std::string(c.method) == "GET" ? std::nullopt : std::optional("{}");
    EXPECT_EQ(responseOf(client.send({c.method, server.url(), {}, body})).status, 200);
    const auto second = client.send({c.method, server.url(), {}, body});
    EXPECT_EQ(second.ok(), c.secondSucceeds) << c.method;
    if (!c.secondSucceeds) {
      const Error e = errorOf(second);
      EXPECT_EQ(e.kind, Error::Kind::Transport);
      EXPECT_NE(e.message.find("not sent again"), std::string::npos) << e.message;
    }
    EXPECT_EQ(server.requests.load(), c.requests) << c.method;
  }
}

TEST(HttpClient, TellsARequestThatNeverLeftFromOneThatMayHaveArrived) {
  // A port nobody listens on: the connection is refused before anything is sent.
  const Client client;
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/";
  EXPECT_EQ(errorOf(client.send({"POST", url, {}, "{}"})).kind, Error::Kind::NotSent);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(errorOf(client.send({"POST", url, {}, "{}"}, stop.get_token())).kind, Error::Kind::NotSent);
}

}  // namespace
}  // namespace kelvor::http
