# What every build asks of the compiler and the C library, whatever the
# processor.

# 64-bit file offsets and sizes on 32-bit systems: listings and the
# combined listing pass 2 GiB, and without these fstat fails on such a
# file and no seek reaches past 2 GiB. A 64-bit time_t too, so that the
# banner's clock runs past 2038. 64-bit systems have both already.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

# The form of the byte scans (src/scan/scan.h): auto takes what the
# compiler targets (SSE2 on x86-64, with byte shuffles where the processor
# has SSSE3), sse2 leaves the SSSE3 shuffles out, and scalar takes the
# one-at-a-time forms that processors without SSE2 run. The last two let
# x86-64 test the forms that other processors take.
set(QUILLMTX_SIMD auto CACHE STRING "Byte scans: auto, sse2 or scalar")
set_property(CACHE QUILLMTX_SIMD PROPERTY STRINGS auto sse2 scalar)
if(QUILLMTX_SIMD STREQUAL "scalar")
  add_compile_definitions(QUILLMTX_SCAN=SCAN_BYTES)
elseif(QUILLMTX_SIMD STREQUAL "sse2")
  add_compile_definitions(QUILLMTX_SCAN=SCAN_SSE2)
elseif(NOT QUILLMTX_SIMD STREQUAL "auto")
  message(FATAL_ERROR "QUILLMTX_SIMD is auto, sse2 or scalar, not '${QUILLMTX_SIMD}'")
endif()
