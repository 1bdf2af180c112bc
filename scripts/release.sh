#!/usr/bin/env bash
# Builds the release: a provider binary that needs nothing but the C library, packed as the
# Terraform registry expects it:
#   dist/terraform-provider-kelvor_<version>_linux_amd64.zip   holding terraform-provider-kelvor_v<version>
#   dist/terraform-provider-kelvor_<version>_manifest.json
#   dist/terraform-provider-kelvor_<version>_SHA256SUMS
#
# gRPC, protobuf, Abseil, OpenSSL and zlib come from Debian's static archives. Debian's libcurl.a
# needs libraries that have none (GSSAPI, LDAP, ...), so libcurl is built here from Debian's source
# package of the installed version, with HTTP and HTTPS only, and cached outside the repository:
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/libcurl-static-<debian version>/
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

version=$(sed -n 's/^project(terraform-provider-kelvor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
name=terraform-provider-kelvor
platform=linux_amd64
build=$repo/build-release
dist=$repo/dist
cache=${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# libcurl from the source of the very version whose headers Debian installed, with its patches.
curl_version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
curl_prefix=$cache/libcurl-static-$curl_version
if [ ! -f "$curl_prefix/lib/libcurl.a" ]; then
  # The source index of the machine's own Debian mirrors, in a private apt state that leaves the
  # machine's configuration untouched.
  mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ ! -f "$f" ] || sed 's/^Types: deb$/Types: deb-src/' "$f" >"$work/apt/sources/$(basename "$f")"
  done
  [ ! -f /etc/apt/sources.list ] || sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/sources/main.list"
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/sources"
            -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
  apt-get "${apt_opts[@]}" -qq update
  # apt checks the files against the signed index, so dpkg-source need not check the signature again.
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "curl=$curl_version" &&
     dpkg-source -x --no-check curl_*.dsc src >/dev/null)
  # Its CMake build, which the packaging patches (autotools only) leave alone.
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$curl_prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DENABLE_THREADED_RESOLVER=ON \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs >/dev/null
  cmake --build "$work/build" >/dev/null
  # Staged, so that the cache holds either a whole installation or none.
  DESTDIR="$work/install" cmake --install "$work/build" >/dev/null
  # The generated libcurl.pc lists the C runtime and shared OpenSSL among its libraries; the
  # provider's build links libcurl's dependencies itself.
  cat >"$work/install$curl_prefix/lib/pkgconfig/libcurl.pc" <<EOF
prefix=$curl_prefix
Name: libcurl
Description: Library to transfer files with HTTP and HTTPS
Version: ${curl_version%%-*}
Libs: -L\${prefix}/lib -lcurl
Cflags: -I\${prefix}/include -DCURL_STATICLIB
EOF
  mkdir -p "$cache" && rm -rf "$curl_prefix" && mv "$work/install$curl_prefix" "$curl_prefix"
fi

# A fresh cache, so that no library found by an earlier configuration stays in use. The release is
# optimised as the tested builds are (-O2; g++ 12 warns falsely about std::string at -O3) and its
# debug information is stripped when it is packed.
rm -f "$build/CMakeCache.txt"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_STATIC=ON \
  -DCMAKE_PREFIX_PATH="$curl_prefix" >/dev/null
cmake --build "$build" --target $name

binary=$build/$name
# Anything beyond the C library (and the parts of glibc that older systems keep apart) would have to
# be on every user's machine.
unexpected=$(ldd "$binary" | awk '{print $1}' |
  grep -Ev '^(linux-vdso\.so\.1|/lib64/ld-linux-x86-64\.so\.2|lib(c|m|pthread|dl|rt)\.so\.[0-9]+)$' || true)
if [ -n "$unexpected" ]; then
  echo "release: $binary needs more than the C library:" $unexpected >&2
  exit 1
fi

stage=$work/stage
mkdir "$stage"
strip -o "$stage/${name}_v$version" "$binary"
mkdir -p "$dist"
zip_name=${name}_${version}_${platform}.zip
manifest=${name}_${version}_manifest.json
rm -f "$dist/$zip_name" "$dist/$manifest" "$dist/${name}_${version}_SHA256SUMS"
(cd "$stage" && zip -q -X "$dist/$zip_name" "${name}_v$version")
printf '{"version":1,"metadata":{"protocol_versions":["6.0"]}}\n' >"$dist/$manifest"
(cd "$dist" && sha256sum "$zip_name" "$manifest" >"${name}_${version}_SHA256SUMS")
ls -l "$dist" >&2
