#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (with --fuzz, also what the
# fuzz targets need). Idempotent and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git zip unzip curl ca-certificates
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  openssl libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libmsgpack-cxx-dev libcpp-httplib-dev
  libgtest-dev googletest python3-pytest
)

# scripts/fuzz.sh also needs clang and its libFuzzer.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

command -v go >/dev/null || { echo "bootstrap: Go is required to build the Terraform and OpenTofu test binaries" >&2; exit 1; }
