#include "internal/http/http.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "tests/unit/http/test_server.h"

namespace kelvor::http {
namespace {

using kelvor::testing::TestServer;

TEST(HttpClient, KeepsWhatArrivedWhenTheBodyBreaksOff) {
  TestServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    // Promises 100 bytes, sends 10, then drops the connection.
    res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("0123456789", 10);
      return offset == 0;
    });
  });
  const Client client;
  const auto result = client.send({.method = "GET", .url = server.url() + "/x"});
  const Response* response = std::get_if<Response>(&result);
  ASSERT_NE(response, nullptr) << std::get<Error>(result).message;
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(response->body, "0123456789");
}

TEST(HttpClient, TimesOutAsATransportError) {
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    released.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    res.set_content("late", "text/plain");
  });
  const Client client(std::chrono::milliseconds(200));
  const auto result = client.send({.method = "GET", .url = server.url() + "/slow"});
  {
    std::lock_guard lock(mutex);
    done = true;
    released.notify_all();
  }
  const Error* error = std::get_if<Error>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, Error::Kind::Transport);
  EXPECT_NE(error->message.find("GET \"" + server.url() + "/slow\": "), std::string::npos) << error->message;
  EXPECT_NE(error->message.find("timed out"), std::string::npos) << error->message;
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
  const auto ten = client.send({.method = "GET", .url = server.url() + "/10"});
  ASSERT_TRUE(std::holds_alternative<Response>(ten)) << std::get<Error>(ten).message;
  EXPECT_EQ(std::get<Response>(ten).body, "arrived");

  const auto eleven = client.send({.method = "GET", .url = server.url() + "/11"});
  ASSERT_TRUE(std::holds_alternative<Error>(eleven));
  EXPECT_EQ(std::get<Error>(eleven).kind, Error::Kind::Transport);
}

}  // namespace
}  // namespace kelvor::http
