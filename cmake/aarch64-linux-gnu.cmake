# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64 (multiarch) -dev
# packages, tests run under user-mode emulation:
#   cmake -S . -B build/arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
#   ctest --test-dir build/arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries sit beside the host's in the multiarch folders (/usr/lib/aarch64-linux-gnu),
# and the architecture-neutral headers and CMake packages (/usr/include, /usr/share/cmake) are shared,
# so the search stays in the usual prefixes, with no root path: CMAKE_LIBRARY_ARCHITECTURE keeps
# it off the host's x86-64 libraries, and programs (javac, the jar tool) are the host's.
# pkg-config (which FindOpenSSL asks first) reads the arm64 packages' files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Test programs, and the discovery of their tests, run through qemu's user-mode emulation. They
# load the arm64 packages' own C and C++ libraries (libc6:arm64, libstdc++6:arm64) from the
# multiarch folders, as every other arm64 library they link: pointing qemu at the cross
# compiler's copy (-L /usr/aarch64-linux-gnu) would pair that dynamic loader with the multiarch C
# library, a mismatch that hangs at the first thread.
find_program(TESSERA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSERA_QEMU_AARCH64})
