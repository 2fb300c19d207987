# Cross build for 32-bit ARM Linux (armhf) with Debian's cross compiler,
# run under qemu-user (apt-get install g++-arm-linux-gnueabihf qemu-user-static):
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUILLMTX_TRIPLE arm-linux-gnueabihf)
# Debian's name for the processor, the .deb's Architecture.
set(QUILLMTX_DEB_ARCH armhf)
set(QUILLMTX_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
