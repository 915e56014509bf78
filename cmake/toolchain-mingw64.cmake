# Cross build for 64-bit Windows with Debian's mingw-w64 compiler in its
# posix-threads flavour (g++-mingw-w64-x86-64-posix); the results run under
# wine (wine64) or on Windows:
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DQ7_BUILD_APP=OFF -DQ7_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Libraries from Debian's mingw-w64 packages (zlib from libz-mingw-w64-dev,
# its static archive) are found under the root path.
# Programs from the build machine; libraries and headers for the target only
# (headers-only packages, such as the command line parser and the LV2
# headers, from the build machine's include directory as well).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The C++ runtime, the compiler's support library and the thread library go
# into every exe and DLL, so they run on a clean Windows with no DLL beside
# them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# The tests' lists are read when ctest runs them, not after each link: a
# build needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
