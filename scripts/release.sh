#!/usr/bin/env bash
# Builds the release on an amd64 Debian machine: for each platform a provider binary that needs
# nothing but the C library, packed as the Terraform registry expects it:
#   dist/terraform-provider-kelvor_<version>_linux_amd64.zip   each holding terraform-provider-kelvor_v<version>
#   dist/terraform-provider-kelvor_<version>_linux_arm64.zip
#   dist/terraform-provider-kelvor_<version>_manifest.json
#   dist/terraform-provider-kelvor_<version>_SHA256SUMS
#   dist/terraform-provider-kelvor_<version>_SHA256SUMS.sig    when a signing key is named:
#     KELVOR_GPG_KEY       the id of a secret key in the signer's GnuPG keyring, or
#     KELVOR_GPG_KEY_FILE  a file holding the secret key (KELVOR_GPG_KEY then picks one of its keys)
#
# linux_arm64 is cross-compiled with Debian's cross toolchain against Debian's arm64 packages
# (scripts/bootstrap.sh installs both). gRPC, protobuf, Abseil and zlib come from Debian's static
# archives. OpenSSL is built here, for each platform, from Debian's source of the installed version,
# with only what the provider uses; so is libcurl, against it, with HTTP and HTTPS only (Debian's
# libcurl.a needs libraries that have none: GSSAPI, LDAP, ...). Both are cached outside the repository:
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/openssl-static-<debian version>-<options hash>-<platform>/
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/libcurl-static-<debian version>-openssl-<...>-<platform>/
#
# Two runs on one commit give byte-identical zips wherever the repository is checked out: build
# paths are mapped away, and times come from the commit (SOURCE_DATE_EPOCH, when not already set).
set -euo pipefail
# A failing step inside $(...) (the library builds below) fails the release too.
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

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # A base directory makes ccache hand the compiler relative paths, which end up in the debug
  # information (and so the build id) unlike the paths of a build without ccache.
  export CCACHE_BASEDIR=
fi

# libcurl and OpenSSL from the source of the very versions whose headers Debian installed.
curl_version=$(dpkg-query -W -f='${Version}' "libcurl4-openssl-dev:$(dpkg --print-architecture)")
openssl_version=$(dpkg-query -W -f='${Version}' "libssl-dev:$(dpkg --print-architecture)")

# The source index of the machine's own Debian mirrors, in a private apt state that leaves the
# machine's configuration untouched.
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/sources"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
aptSources() {
  [ ! -d "$work/apt" ] || return 0
  mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ ! -f "$f" ] || sed 's/^Types: deb$/Types: deb-src/' "$f" >"$work/apt/sources/$(basename "$f")"
  done
  [ ! -f /etc/apt/sources.list ] || sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/sources/main.list"
  apt-get "${apt_opts[@]}" -qq update
}

fetchCurlSource() {
  [ ! -d "$work/curl-src" ] || return 0
  aptSources
  # apt checks the files against the signed index, so dpkg-source need not check the signature again.
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "curl=$curl_version" &&
     dpkg-source -x --no-check curl_*.dsc curl-src >/dev/null)
}

# OpenSSL's upstream tarball as Debian ships it (checked by apt against the signed index); Debian's
# own patches change its packaging, configuration file and tests, none of which is built here.
fetchOpensslSource() {
  [ ! -d "$work/openssl-src" ] || return 0
  aptSources
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only --tar-only "openssl=$openssl_version" &&
     mkdir openssl-src && tar -xzf openssl_*.orig.tar.gz -C openssl-src --strip-components=1)
}

# Only what the provider uses: TLS 1.2 and 1.3 as client (libcurl to the service) and as server asking
# for client certificates (gRPC with Terraform), EC and RSA keys, SHA-2, AES-GCM, ChaCha20-Poly1305,
# X.509 and PEM. A static link of a complete OpenSSL keeps every algorithm, since its default
# provider and its name tables refer to all of them, and the first algorithm fetch walks them all.
# gRPC calls the ENGINE and next-protocol functions and other deprecated ones, so those stay. No
# configuration file is read at start-up: the provider's TLS settings are its own.
openssl_options=(no-shared no-module no-dso no-legacy no-tests no-autoload-config no-comp no-dtls
  no-ssl3 no-tls1 no-tls1_1 no-srp no-idea no-seed no-camellia no-aria no-sm2 no-sm3 no-sm4 no-whirlpool
  no-md4 no-mdc2 no-rc2 no-rc4 no-rc5 no-bf no-cast no-des no-dsa no-ec2m no-cms no-ts no-ct no-ocsp
  no-siphash no-gost no-cmp no-srtp no-ocb no-siv no-scrypt no-rmd160 no-blake2 no-ui-console
  no-afalgeng no-padlockeng no-capieng no-devcryptoeng no-loadereng no-rfc3779 no-ssl-trace
  enable-ec_nistp_64_gcc_128 -ffunction-sections -fdata-sections)
openssl_key=$openssl_version-$(printf '%s\n' "${openssl_options[@]}" | sha256sum | cut -c1-12)
declare -A openssl_target=([linux_amd64]=linux-x86_64 [linux_arm64]=linux-aarch64)
declare -A cross_prefix=([linux_amd64]="" [linux_arm64]=aarch64-linux-gnu-)

# Prints the prefix of the static OpenSSL for a platform, building it first if the cache has none.
opensslPrefix() {
  local platform=$1
  local prefix=$cache/openssl-static-$openssl_key-$platform
  if [ ! -f "$prefix/lib/libcrypto.a" ]; then
    fetchOpensslSource
    # Built inside a copy of its tree, without debug information: the objects then name their sources
    # relative to it and record no path of this machine. Its build date is the source's.
    local tree=$work/openssl-$platform install=$work/openssl-install-$platform
    cp -a "$work/openssl-src" "$tree"
    (cd "$tree" && SOURCE_DATE_EPOCH=$(stat -c %Y VERSION.dat) &&
       ./Configure "${openssl_target[$platform]}" ${cross_prefix[$platform]:+--cross-compile-prefix=${cross_prefix[$platform]}} \
         --prefix=/usr --openssldir=/usr/lib/ssl --libdir=lib "${openssl_options[@]}" >/dev/null &&
       make -s -j"$(nproc)" build_libs >/dev/null && make -s install_dev DESTDIR="$install" >/dev/null)
    # Its package files name /usr; the builds that use it are given the prefix instead.
    rm -rf "$install/usr/lib/pkgconfig"
    mkdir -p "$cache" && rm -rf "$prefix" && mv "$install/usr" "$prefix"
  fi
  echo "$prefix"
}

# Prints the prefix of the static libcurl for a platform, built against that OpenSSL, building it
# first if the cache has none.
curlPrefix() {
  local platform=$1 openssl_prefix=$2
  local prefix=$cache/libcurl-static-$curl_version-openssl-$openssl_key-$platform
  if [ ! -f "$prefix/lib/libcurl.a" ]; then
    fetchCurlSource
    local build=$work/curl-build-$platform install=$work/curl-install-$platform
    # Its CMake build, which the packaging patches (autotools only) leave alone. No NTLM: it needs DES,
    # which that OpenSSL leaves out, and the provider asks for no authentication scheme.
    cmake -S "$work/curl-src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      ${toolchain[$platform]:+-DCMAKE_TOOLCHAIN_FILE=${toolchain[$platform]}} \
      -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/curl-src=curl" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
      -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$openssl_prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
      -DENABLE_THREADED_RESOLVER=ON -DCURL_DISABLE_NTLM=ON \
      -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
      -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF \
      -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs >/dev/null
    cmake --build "$build" >/dev/null
    # Staged, so that the cache holds either a whole installation or none.
    DESTDIR="$install" cmake --install "$build" >/dev/null
    # The generated libcurl.pc lists the C runtime and shared OpenSSL among its libraries; the
    # provider's build links libcurl's dependencies itself.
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
  openssl_prefix=$(opensslPrefix "$platform")
  curl_prefix=$(curlPrefix "$platform" "$openssl_prefix")
  build=$repo/build-release/$platform
  # Where the sources and the headers of libcurl and OpenSSL lie on this machine stays out of the
  # binary, its debug information and so its build id.
  maps="-ffile-prefix-map=$repo=. -ffile-prefix-map=$curl_prefix=libcurl -ffile-prefix-map=$openssl_prefix=openssl"
  # A fresh cache, so that no library found by an earlier configuration stays in use. The release
  # is optimised as the tested builds are (-O2; g++ 12 warns falsely about std::string at -O3) and
  # its debug information is stripped when it is packed.
  rm -f "$build/CMakeCache.txt"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_STATIC=ON \
    ${toolchain[$platform]:+-DCMAKE_TOOLCHAIN_FILE=${toolchain[$platform]}} "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$maps" -DCMAKE_CXX_FLAGS="$maps" -DCMAKE_PREFIX_PATH="$curl_prefix" \
    -DOPENSSL_ROOT_DIR="$openssl_prefix" >/dev/null
  cmake --build "$build" --target $name

  binary=$build/$name
  if ! readelf -h "$binary" | grep -q "Machine: *${machine[$platform]}\$"; then
    echo "release: $binary is not built for $platform" >&2
    exit 1
  fi
  # Anything beyond the C library (and the parts of glibc that older systems keep apart) would have
  # to be on every user's machine.
  unexpected=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
    grep -Ev '^(lib(c|m|pthread|dl|rt)\.so\.[0-9]+|ld-linux-(x86-64|aarch64)\.so\.[0-9]+)$' || true)
  if [ -n "$unexpected" ]; then
    echo "release: $binary needs more than the C library:" $unexpected >&2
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

key=${KELVOR_GPG_KEY:-}
if [ -n "${KELVOR_GPG_KEY_FILE:-}" ]; then
  # The key file's keys in a keyring of this run alone.
  export GNUPGHOME=$work/gnupg
  mkdir -m 0700 "$GNUPGHOME"
  gpg --batch --quiet --import "$KELVOR_GPG_KEY_FILE"
  [ -n "$key" ] || key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" {print $10; exit}')
  [ -n "$key" ] || { echo "release: no secret key in $KELVOR_GPG_KEY_FILE" >&2; exit 1; }
fi
if [ -n "$key" ]; then
  gpg --batch --yes --local-user "$key" --detach-sign --output "$dist/$sums.sig" "$dist/$sums"
else
  echo "release: no signing key named (KELVOR_GPG_KEY or KELVOR_GPG_KEY_FILE); the release is unsigned" >&2
fi
ls -l "$dist" >&2
