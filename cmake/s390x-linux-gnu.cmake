# Cross build for big-endian IBM Z Linux (s390x) with Debian's cross compiler,
# run under qemu-user (apt-get install g++-s390x-linux-gnu qemu-user-static):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUILLMTX_TRIPLE s390x-linux-gnu)
# Debian's name for the processor, the .deb's Architecture.
set(QUILLMTX_DEB_ARCH s390x)
set(QUILLMTX_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
