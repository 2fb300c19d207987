# Shared by the Linux cross toolchain files, which set QUILLMTX_TRIPLE (the
# GNU triple of Debian's cross compiler) and QUILLMTX_QEMU_ARCH (the name
# qemu-user gives the processor) and then include this file.
#
# Programs are linked statically: they then run under qemu-user here, and
# on a board, without the target's C library installed. The unit tests run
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
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(QUILLMTX_QEMU NAMES qemu-${QUILLMTX_QEMU_ARCH}-static qemu-${QUILLMTX_QEMU_ARCH})
if(QUILLMTX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMTX_QEMU})
endif()
