// Peers are verified against the trust store Go programs would use: SSL_CERT_FILE when it is set.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "internal/http/http.h"

namespace kelvor::http {
namespace {

TEST(TrustStore, VerifiesAgainstSSLCertFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvor-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
      "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);

  httplib::SSLServer server(cert.c_str(), key.c_str());
  server.Get("/",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::jthread serving([&] { server.listen_after_bind(); });
  struct Stop {
    httplib::SSLServer& server;
    ~Stop() { server.stop(); }
  } stop{server};
  const Request request{.method = "GET", .url = "https://localhost:" + std::to_string(port) + "/"};

  ::unsetenv("SSL_CERT_FILE");
  auto untrusted = Client().send(request);
  EXPECT_TRUE(std::holds_alternative<Error>(untrusted)) << "a self-signed peer must not be accepted";

  ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
  auto trusted = Client().send(request);
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(std::holds_alternative<Response>(trusted)) << std::get<Error>(trusted).message;
  EXPECT_EQ(std::get<Response>(trusted).status, 200);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvor::http
