# Shared by the Linux cross toolchain files, which set QUILLMTX_TRIPLE (the
# GNU triple of Debian's cross compiler), QUILLMTX_DEB_ARCH (Debian's name
# for the processor) and QUILLMTX_QEMU_ARCH (the name qemu-user gives the
# processor) and then include this file.
#
# A build with its tests is linked statically (QUILLMTX_STATIC, in
# CMakeLists.txt): it then runs under qemu-user here without the target's
# C library. A build of the program alone (-DQUILLMTX_TESTS=OFF), the one
# that is packaged, is linked dynamically against the target's C library
# and hardened, as the native one is. The unit tests run
# under the emulator found here (CMAKE_CROSSCOMPILING_EMULATOR), so that
# ctest works in the cross build; GoogleTest is built from Debian's
# googletest sources for the target (cmake/gtest-source.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUILLMTX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLMTX_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMTX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QUILLMTX_CROSS_LINUX TRUE)

find_program(QUILLMTX_QEMU NAMES qemu-${QUILLMTX_QEMU_ARCH}-static qemu-${QUILLMTX_QEMU_ARCH})
if(QUILLMTX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMTX_QEMU})
endif()
