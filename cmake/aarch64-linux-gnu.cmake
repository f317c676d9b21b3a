# Cross-building for Linux aarch64 on a Debian amd64 machine with crossbuild-essential-arm64
# and the arm64 -dev packages (scripts/install-deps.sh):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Programs built are run through qemu-aarch64-static: by ctest and test discovery
# through CMAKE_CROSSCOMPILING_EMULATOR, and as any process through binfmt_misc
# (scripts/aarch64.sh registers it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The arm64 libraries and headers lie in Debian's multiarch folders of the host.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config (FindEXPAT, FindPNG's helpers) must answer with the arm64 .pc files only,
# or it hands over the amd64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_program(PNGF_QEMU_AARCH64 qemu-aarch64-static)
if(PNGF_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PNGF_QEMU_AARCH64})
endif()
