# Cross-compiles for 64-bit ARM Linux with Debian's cross toolchain (crossbuild-essential-arm64)
# against Debian's arm64 development packages installed beside the host's (dpkg multiarch). Code
# generators (protoc, grpc_cpp_plugin) are the host's, found on PATH as usual.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Whatever a configuration check has to run runs under user-mode qemu, with the arm64 C library that
# multiarch installs in the usual places. (The cross toolchain's copy under /usr/aarch64-linux-gnu
# is another build: its loader would pick up the multiarch libc.so.6 through the host's ld.so.cache,
# and the pair hangs in the first pthread_create.)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)
# pkg-config would otherwise answer with the host's .pc files, and so the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The static release links the C library of Debian's arm64 package (libc6-dev:arm64, which security
# updates keep current) rather than the cross toolchain's own older copy: start files and archives
# are looked for there first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/aarch64-linux-gnu/")
