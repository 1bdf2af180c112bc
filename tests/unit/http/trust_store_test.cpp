// Peers are verified against the trust store Go programs would use: SSL_CERT_FILE when it is set.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "internal/http/http.h"
#include "tests/unit/http/test_server.h"

namespace kelvor::http {
namespace {

TEST(TrustStore, VerifiesAgainstSSLCertFile) {
  const testing::SelfSignedCertificate tls;
  const std::string& cert = tls.cert;
  httplib::SSLServer server(cert.c_str(), tls.key.c_str());
  server.Get("/",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const testing::Serving serving(server);
  const Request request{.method = "GET", .url = "https://localhost:" + std::to_string(serving.port()) + "/"};

  ::unsetenv("SSL_CERT_FILE");
  auto untrusted = Client().send(request);
  EXPECT_FALSE(untrusted) << "a self-signed peer must not be accepted";

  ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
  auto trusted = Client().send(request);
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ(trusted->status, 200);
}

}  // namespace
}  // namespace kelvor::http
