# Cross build for 64-bit ARM Linux with Debian's cross compiler,
# run under qemu-user (apt-get install g++-aarch64-linux-gnu qemu-user-static):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUILLMTX_TRIPLE aarch64-linux-gnu)
# Debian's name for the processor, the .deb's Architecture.
set(QUILLMTX_DEB_ARCH arm64)
set(QUILLMTX_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
