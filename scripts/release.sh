#!/usr/bin/env bash
# Builds the release on an amd64 Debian machine: for each platform a fully static provider binary
# (no shared library at all, so it runs on any Linux, glibc or musl), packed as the Terraform
# registry expects it:
#   dist/terraform-provider-kelvor_<version>_linux_amd64.zip   each holding terraform-provider-kelvor_v<version>
#   dist/terraform-provider-kelvor_<version>_linux_arm64.zip
#   dist/terraform-provider-kelvor_<version>_manifest.json
#   dist/terraform-provider-kelvor_<version>_SHA256SUMS
#   dist/terraform-provider-kelvor_<version>_SHA256SUMS.sig    when a signing key is named:
#     KELVOR_GPG_KEY       the id of a secret key in the signer's GnuPG keyring, or
#     KELVOR_GPG_KEY_FILE  a file holding the secret key (KELVOR_GPG_KEY then picks one of its keys)
#   The key must be RSA or DSA, the kinds the Terraform registry accepts; another is refused before
#   anything is built. RELEASING.md walks through a release.
#
# linux_arm64 is cross-compiled with Debian's cross toolchain against Debian's arm64 packages
# (scripts/bootstrap.sh installs both). gRPC, protobuf, Abseil, OpenSSL, c-ares, zlib and the C
# library come from Debian's static archives. Debian's libcurl.a needs libraries that have none
# (GSSAPI, LDAP, ...) and resolves names with glibc's getaddrinfo, which loads NSS modules at run
# time even in a static binary; so libcurl is built here, for each platform, from Debian's source
# package of the installed version, with HTTP and HTTPS only and the c-ares resolver, and cached
# outside the repository, keyed by its options:
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/libcurl-static-<debian version>-<options hash>-<platform>/
#
# Two runs on one commit give byte-identical zips wherever the repository is checked out: build
# paths are mapped away, and times come from the commit (SOURCE_DATE_EPOCH, when not already set).
set -euo pipefail
# A failing step inside $(...) (the libcurl build below) fails the release too.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
repo=$PWD

version=$(sed -n 's/^project(terraform-provider-kelvor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
[ "$(dpkg --print-architecture)" = amd64 ] || { echo "release: builds on an amd64 Debian machine" >&2; exit 1; }
command -v aarch64-linux-gnu-g++ >/dev/null ||
  { echo "release: no arm64 cross compiler; run scripts/bootstrap.sh" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "release: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

name=terraform-provider-kelvor
platforms=(linux_amd64 linux_arm64)
declare -A toolchain=([linux_amd64]="" [linux_arm64]=$repo/cmake/aarch64-linux-gnu.cmake)
declare -A machine=([linux_amd64]="Advanced Micro Devices X86-64" [linux_arm64]=AArch64)
dist=$repo/dist
cache=${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}
work=$(mktemp -d)
cleanup() {
  [ ! -d "$work/gnupg" ] || GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

key=${KELVOR_GPG_KEY:-}
if [ -n "${KELVOR_GPG_KEY_FILE:-}" ]; then
  # The key file's keys in a keyring of this run alone.
  export GNUPGHOME=$work/gnupg
  mkdir -m 0700 "$GNUPGHOME"
  gpg --batch --quiet --import "$KELVOR_GPG_KEY_FILE"
  [ -n "$key" ] || key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" {print $10; exit}')
  [ -n "$key" ] || { echo "release: no secret key in $KELVOR_GPG_KEY_FILE" >&2; exit 1; }
fi
# The registry verifies signatures with RSA and DSA keys only: a release signed otherwise could not be
# published. Every key of it able to sign is checked, since gpg may pick a signing subkey.
if [ -n "$key" ]; then
  algorithms=$(gpg --batch --with-colons --list-secret-keys "$key" 2>/dev/null |
    awk -F: '($1 == "sec" || $1 == "ssb") && $12 ~ /s/ {print $4}') ||
    { echo "release: no secret key $key in the keyring" >&2; exit 1; }
  [ -n "$algorithms" ] || { echo "release: the key $key cannot sign" >&2; exit 1; }
  if grep -qvxE '1|3|17' <<<"$algorithms"; then
    echo "release: the key $key is not an RSA or DSA key, which the Terraform registry requires" >&2
    exit 1
  fi
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # A base directory makes ccache hand the compiler relative paths, which end up in the debug
  # information (and so the build id) unlike the paths of a build without ccache.
  export CCACHE_BASEDIR=
fi

# libcurl from the source of the very version whose headers Debian installed, with its patches.
curl_version=$(dpkg-query -W -f='${Version}' "libcurl4-openssl-dev:$(dpkg --print-architecture)")

fetchCurlSource() {
  [ ! -d "$work/curl-src" ] || return 0
  # The source index of the machine's own Debian mirrors, in a private apt state that leaves the
  # machine's configuration untouched.
  mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ ! -f "$f" ] || sed 's/^Types: deb$/Types: deb-src/' "$f" >"$work/apt/sources/$(basename "$f")"
  done
  [ ! -f /etc/apt/sources.list ] || sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/sources/main.list"
  local apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/sources"
                  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
  apt-get "${apt_opts[@]}" -qq update
  # apt checks the files against the signed index, so dpkg-source need not check the signature again.
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "curl=$curl_version" &&
     dpkg-source -x --no-check curl_*.dsc curl-src >/dev/null)
}

# Its CMake build, which the packaging patches (autotools only) leave alone. The CA bundle is found at
# run time by the provider's HTTP client (internal/http), in each distribution's place.
curl_options=(
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF
  -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DENABLE_ARES=ON
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs
)
curl_key=$(printf '%s\n' "${curl_options[@]}" | sha256sum | cut -c1-12)

# Prints the prefix of the static libcurl for a platform, building it first if the cache has none.
curlPrefix() {
  local platform=$1
  local prefix=$cache/libcurl-static-$curl_version-$curl_key-$platform
  if [ ! -f "$prefix/lib/libcurl.a" ]; then
    fetchCurlSource
    local build=$work/curl-build-$platform install=$work/curl-install-$platform
    cmake -S "$work/curl-src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      ${toolchain[$platform]:+-DCMAKE_TOOLCHAIN_FILE=${toolchain[$platform]}} \
      -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/curl-src=curl" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      "${curl_options[@]}" >/dev/null
    cmake --build "$build" >/dev/null
    # Staged, so that the cache holds either a whole installation or none.
    DESTDIR="$install" cmake --install "$build" >/dev/null
    # The generated libcurl.pc lists the C runtime and shared OpenSSL among its libraries; the
    # provider's build links libcurl's dependencies (OpenSSL, c-ares, zlib) itself.
    cat >"$install$prefix/lib/pkgconfig/libcurl.pc" <<EOF
prefix=$prefix
Name: libcurl
Description: Library to transfer files with HTTP and HTTPS
Version: ${curl_version%%-*}
Libs: -L\${prefix}/lib -lcurl
Cflags: -I\${prefix}/include -DCURL_STATICLIB
EOF
    mkdir -p "$cache" && rm -rf "$prefix" && mv "$install$prefix" "$prefix"
  fi
  echo "$prefix"
}

mkdir -p "$dist"
rm -f "$dist/${name}_${version}_"*
for platform in "${platforms[@]}"; do
  curl_prefix=$(curlPrefix "$platform")
  build=$repo/build-release/$platform
  # Where the sources and libcurl's headers lie on this machine stays out of the binary, its
  # debug information and so its build id.
  maps="-ffile-prefix-map=$repo=. -ffile-prefix-map=$curl_prefix=libcurl"
  # A fresh cache, so that no library found by an earlier configuration stays in use. The release
  # is optimised as the tested builds are (-O2; g++ 12 warns falsely about std::string at -O3) and
  # its debug information is stripped when it is packed.
  rm -f "$build/CMakeCache.txt"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_STATIC=ON \
    ${toolchain[$platform]:+-DCMAKE_TOOLCHAIN_FILE=${toolchain[$platform]}} "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$maps" -DCMAKE_CXX_FLAGS="$maps" -DCMAKE_PREFIX_PATH="$curl_prefix" >/dev/null
  cmake --build "$build" --target $name

  binary=$build/$name
  if ! readelf -h "$binary" | grep -q "Machine: *${machine[$platform]}\$"; then
    echo "release: $binary is not built for $platform" >&2
    exit 1
  fi
  # Any shared library, the C library's loader included, would have to be on every user's machine.
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  if [ -n "$needed" ] || readelf -l "$binary" | grep -q INTERP; then
    echo "release: $binary is not static; it needs:" $needed "$(readelf -l "$binary" | grep -o 'interpreter: [^]]*')" >&2
    exit 1
  fi

  # Fixed mode and time, no extra fields: the archive depends on the binary alone.
  stage=$work/stage-$platform
  mkdir "$stage"
  "$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")" -o "$stage/${name}_v$version" "$binary"
  chmod 0755 "$stage/${name}_v$version"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage/${name}_v$version"
  (cd "$stage" && zip -q -X "$dist/${name}_${version}_$platform.zip" "${name}_v$version")
done

sums=${name}_${version}_SHA256SUMS
printf '{"version":1,"metadata":{"protocol_versions":["6.0"]}}\n' >"$dist/${name}_${version}_manifest.json"
(cd "$dist" && sha256sum "${name}_${version}_"*.zip "${name}_${version}_manifest.json" >"$sums")

if [ -n "$key" ]; then
  gpg --batch --yes --local-user "$key" --detach-sign --output "$dist/$sums.sig" "$dist/$sums"
else
  echo "release: no signing key named (KELVOR_GPG_KEY or KELVOR_GPG_KEY_FILE); the release is unsigned" >&2
fi
ls -l "$dist" >&2
