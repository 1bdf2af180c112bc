// The plugin's own TLS identity for automatic mutual TLS with Terraform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tfprovider {

struct ServerCertificate {
  std::string keyPem;   // SEC 1 "EC PRIVATE KEY"
  std::string certPem;  // what gRPC presents
  std::string certDer;  // what the handshake line announces
};

// A fresh P-256 key and a self-signed certificate for the name "localhost", valid from 30 seconds ago
// for 30 years, with the profile go-plugin clients accept. nullopt, with the reason in *error, when
// OpenSSL fails.
[[nodiscard]] std::optional<ServerCertificate> generateServerCertificate(std::string* error = nullptr);

// Whether the text holds at least one PEM certificate OpenSSL can parse.
bool holdsPemCertificate(std::string_view pem);

// Standard base64 alphabet without the "=" fill: go-plugin decodes the handshake field with
// RawStdEncoding and fails on padding.
std::string base64NoPadding(std::string_view bytes);

}  // namespace tfprovider
