#include "serve/certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace tfprovider {
namespace {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Deleter>;

Cert parseDer(const std::string& der) {
  auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

TEST(Base64NoPadding, DropsTheFillOfEveryLength) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xff\xfe\xfd\xfc", "//79/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64NoPadding(c.in), c.out) << c.in;
}

TEST(ServerCertificate, HasTheProfileGoPluginClientsAccept) {
  std::string error;
  auto generated = generateServerCertificate(&error);
  ASSERT_TRUE(generated) << error;
  Cert cert = parseDer(generated->certDer);
  ASSERT_TRUE(cert);

  // The PEM that gRPC presents is the very certificate the handshake announces.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(generated->certPem.data(), static_cast<int>(generated->certPem.size())), BIO_free);
  Cert fromPem(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(fromPem);
  EXPECT_EQ(X509_cmp(cert.get(), fromPem.get()), 0);
  EXPECT_NE(generated->keyPem.find("BEGIN EC PRIVATE KEY"), std::string::npos);

  EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_purpose(cert.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_EQ(X509_check_purpose(cert.get(), X509_PURPOSE_SSL_CLIENT, 0), 1);
  EXPECT_EQ(X509_check_ca(cert.get()), 1);
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);

  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  char group[64] = {};
  ASSERT_TRUE(EVP_PKEY_get_group_name(key, group, sizeof group, nullptr));
  EXPECT_STREQ(group, "prime256v1");

  // Go refuses negative serials and more than 20 bytes.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr), BN_free);
  EXPECT_FALSE(BN_is_negative(serial.get()));
  EXPECT_FALSE(BN_is_zero(serial.get()));
  EXPECT_LE(BN_num_bytes(serial.get()), 20);

  // Valid from a little before now, for decades.
  std::time_t now = std::time(nullptr);
  std::time_t soon = now + 5, inTwentyNineYears = now + 29L * 365 * 24 * 3600;
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert.get()), &now), 0);
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert.get()), &inTwentyNineYears), 0);
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert.get()), &soon), 0);

  auto other = generateServerCertificate();
  ASSERT_TRUE(other);
  EXPECT_NE(other->certDer, generated->certDer);
  EXPECT_NE(other->keyPem, generated->keyPem);
}

TEST(HoldsPemCertificate, AcceptsOnlyAParsableCertificate) {
  auto generated = generateServerCertificate();
  ASSERT_TRUE(generated);
  EXPECT_TRUE(holdsPemCertificate(generated->certPem));
  EXPECT_FALSE(holdsPemCertificate(""));
  EXPECT_FALSE(holdsPemCertificate("not a certificate"));
  EXPECT_FALSE(holdsPemCertificate(generated->keyPem));
  std::string truncated = generated->certPem.substr(0, generated->certPem.size() / 2);
  EXPECT_FALSE(holdsPemCertificate(truncated));
}

}  // namespace
}  // namespace tfprovider
