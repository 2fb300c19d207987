# GoogleTest for a cross build, compiled for the target from Debian's
# googletest sources (apt-get install googletest), since the packaged
# libraries are the build machine's. Sets GTest_FOUND like find_package.
set(QUILLMTX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(EXISTS ${QUILLMTX_GTEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUILLMTX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its code, not ours: our warnings (and -Werror) stay out of it, and it
  # is not optimised, which takes a third of the time to compile; the
  # tests spend little of their time in it.
  target_compile_options(gtest PRIVATE -w -O0)
  target_compile_options(gtest_main PRIVATE -w -O0)
  # Newer GoogleTest sources name it so themselves.
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  # Listing the tests runs them under the emulator, so that waits for
  # ctest rather than holding up the build.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  set(GTest_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
endif()
