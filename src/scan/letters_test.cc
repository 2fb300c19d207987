// The letter and digit masks of the line counter's block scans, each form
// held against the plain rule: A to Z and a to z are letters, 0 to 9 are
// digits, nothing else is, least of all the bytes just outside either
// range or their copies with the top bit set.
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

#if QUILLMTX_SCAN != SCAN_BYTES

bool
letter(unsigned c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool
digit(unsigned c)
{
	return c >= '0' && c <= '9';
}

uint64_t
want(const unsigned char *p, bool (*is)(unsigned))
{
	uint64_t m = 0;

	for (int i = 0; i < 64; i++)
		m |= uint64_t(is(p[i])) << i;
	return m;
}

template <typename S>
void
checkletters(const char *form)
{
	static const unsigned char edges[] = {'@', 'A', 'Z', '[', '`', 'a', 'z', '{', 0x80, 0xC0, 0xC1,
	    0xDA, 0xDB, 0xE0, 0xE1, 0xFA, 0xFB, 0xFF, 0x00, 0x20, 0x41 ^ 0x20};
	unsigned char block[64];

	// Each edge byte alone at every place of a block, and a block of it.
	for (unsigned char c : edges) {
		for (int place = 0; place < 64; place++) {
			memset(block, '0', sizeof block);
			block[place] = c;
			EXPECT_EQ(S::letters64(block), uint64_t(letter(c)) << place)
			    << form << ": byte " << unsigned(c) << " at " << place;
		}
		memset(block, c, sizeof block);
		EXPECT_EQ(S::letters64(block), letter(c) ? ~uint64_t(0) : 0) << form << ": byte " << unsigned(c);
	}
	// Every byte value at every place.
	for (unsigned b = 0; b < 256; b++) {
		for (unsigned i = 0; i < 64; i++)
			block[i] = static_cast<unsigned char>(b + i * 5);
		EXPECT_EQ(S::letters64(block), want(block, letter)) << form << ": block " << b;
		EXPECT_EQ(S::digits64(block), want(block, digit)) << form << ": digits, block " << b;
	}
	// The digits' edges, each alone at every place.
	static const unsigned char digitedges[] = {'/', '0', '9', ':', 0xB0, 0xB9, 0xAF, 0xBA, 0x10, 0x19};
	for (unsigned char c : digitedges)
		for (int place = 0; place < 64; place++) {
			memset(block, 'x', sizeof block);
			block[place] = c;
			EXPECT_EQ(S::digits64(block), uint64_t(digit(c)) << place)
			    << form << ": byte " << unsigned(c) << " at " << place;
		}
}

TEST(letters, sse2_masks_hold_at_every_edge)
{
	checkletters<sse2scan>("sse2");
}

TEST(letters, avx2_masks_hold_at_every_edge)
{
	if (!hasavx2)
		GTEST_SKIP() << "this build or processor has no AVX2 scans";
	checkletters<avx2scan>("avx2");
}

#endif

}	// namespace
