#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (with --fuzz, also what the
# fuzz targets need). Idempotent and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git zip unzip curl ca-certificates
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc libre2-dev
  openssl libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libmsgpack-cxx-dev libcpp-httplib-dev
  libgtest-dev googletest python3-pytest
)
# The arm64 release (scripts/release.sh): Debian's cross toolchain and arm64 development packages
# installed beside the host's (c-ares: the name resolver of the static releases), user-mode qemu to
# run what it builds, and GnuPG to sign it.
packages+=(
  crossbuild-essential-arm64 qemu-user-static gnupg
  libgrpc++-dev:arm64 libprotobuf-dev:arm64 libre2-dev:arm64 libssl-dev:arm64 zlib1g-dev:arm64
  libc-ares-dev libc-ares-dev:arm64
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
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  # Waits for the package lock while another apt-get or dpkg runs.
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

command -v go >/dev/null || { echo "bootstrap: Go is required to build the Terraform and OpenTofu test binaries" >&2; exit 1; }
