#include "scan/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The form of the scans this build runs, as its behaviour shows it: the
// block copy moves sixty-four bytes however few it is given, and the
// shuffles are taken only where the processor has them.
std::string
running()
{
	unsigned char src[64 + SCANSLACK], dst[64 + SCANSLACK];

	memset(src, 'x', sizeof src);
	memset(dst, 0, sizeof dst);
	copy64(dst, src, 1);
	if (dst[1] != 'x')
		return "scalar";
#if QUILLMTX_SCAN != SCAN_BYTES
	if (hasssse3)
		return "ssse3";
#endif
	return "sse2";
}

// The builds that run other processors' forms on x86-64 would otherwise,
// if the choice were lost on its way from CMake, test the usual form
// again and pass unnoticed.
TEST(bytescan, runs_the_form_the_build_asked_for)
{
	std::string asked = QUILLMTX_SIMD_ASKED;

	if (asked == "auto") {
#if defined(__SSE2__)
		asked = __builtin_cpu_supports("ssse3") ? "ssse3" : "sse2";
#else
		asked = "scalar";
#endif
	}
	EXPECT_EQ(running(), asked);
}

}	// namespace
