# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the results run under qemu-aarch64 (qemu-user):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
#         -DQ7_BUILD_APP=OFF -DQ7_BUILD_PLUGIN=OFF -DQ7_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The C library from the cross toolchain; the libraries q7dec links (libcrypto,
# libpng) from Debian's arm64 packages, installed beside this machine's own
# (dpkg --add-architecture arm64).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Programs from the build machine, libraries and headers for the target only
# (headers-only packages, such as the command line parser, from the build
# machine's include directory as well).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
# Linked statically: qemu-user 7.2 on this kernel never returns from a
# dynamically linked program's first pthread_create (a static one runs its
# threads), and the two-thread decode must be checked there too.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
set(PNG_LIBRARY_RELEASE /usr/lib/aarch64-linux-gnu/libpng16.a CACHE FILEPATH "")
