#include "serve/certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>

namespace tfprovider {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

constexpr long kBackdateSeconds = 30;
constexpr long kLifetimeSeconds = 262980L * 3600;  // 30 years, as go-plugin
constexpr int kSerialBits = 127;                   // positive and well under 20 bytes

// The failing step and OpenSSL's own reason, which is all there is to tell.
bool fail(std::string* error, std::string_view step) {
  if (error) {
    char reason[256] = "unknown error";
    if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    *error = std::string(step) + ": " + reason;
  }
  ERR_clear_error();
  return false;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, size > 0 ? static_cast<size_t>(size) : 0);
}

bool addExtension(X509* cert, int nid, const char* value, std::string* error) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) return fail(error, "adding certificate extension");
  return true;
}

bool fillCertificate(X509* cert, EVP_PKEY* key, std::string* error) {
  if (!X509_set_version(cert, X509_VERSION_3)) return fail(error, "setting certificate version");

  Bignum serial(BN_new());
  if (!serial || !BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert))) {
    return fail(error, "choosing certificate serial number");
  }

  if (!X509_gmtime_adj(X509_getm_notBefore(cert), -kBackdateSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert), kLifetimeSeconds)) {
    return fail(error, "setting certificate validity");
  }

  X509_NAME* name = X509_get_subject_name(cert);
  if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0) ||
      !X509_set_issuer_name(cert, name) || !X509_set_pubkey(cert, key)) {
    return fail(error, "setting certificate names");
  }

  // Terraform checks the SAN and serverAuth; the rest mirrors the certificates go-plugin makes itself.
  const std::pair<int, const char*> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign"},
      {NID_ext_key_usage, "serverAuth,clientAuth"},
      {NID_subject_alt_name, "DNS:localhost"},
      {NID_subject_key_identifier, "hash"},
  };
  for (const auto& [nid, value] : extensions) {
    if (!addExtension(cert, nid, value, error)) return false;
  }

  if (!X509_sign(cert, key, EVP_sha256())) return fail(error, "signing certificate");
  return true;
}

}  // namespace

std::optional<ServerCertificate> generateServerCertificate(std::string* error) {
  // Go's TLS accepts P-256 as well as go-plugin's own P-521, and a P-256 key and signature cost a
  // fraction of the time, which every start spends before its handshake line.
  Pkey key(EVP_EC_gen("P-256"));
  if (!key) {
    fail(error, "generating P-256 key");
    return std::nullopt;
  }
  Cert cert(X509_new());
  if (!cert) {
    fail(error, "allocating certificate");
    return std::nullopt;
  }
  if (!fillCertificate(cert.get(), key.get(), error)) return std::nullopt;

  ServerCertificate out;
  Bio keyBio(BIO_new(BIO_s_mem()));
  Bio certBio(BIO_new(BIO_s_mem()));
  if (!keyBio || !certBio ||
      !PEM_write_bio_PrivateKey_traditional(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(certBio.get(), cert.get())) {
    fail(error, "encoding key and certificate as PEM");
    return std::nullopt;
  }
  out.keyPem = bioText(keyBio.get());
  out.certPem = bioText(certBio.get());

  int derSize = i2d_X509(cert.get(), nullptr);
  if (derSize <= 0) {
    fail(error, "encoding certificate as DER");
    return std::nullopt;
  }
  out.certDer.resize(static_cast<size_t>(derSize));
  auto* p = reinterpret_cast<unsigned char*>(out.certDer.data());
  i2d_X509(cert.get(), &p);
  return out;
}

bool holdsPemCertificate(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  return cert != nullptr;
}

std::string base64NoPadding(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

}  // namespace tfprovider
