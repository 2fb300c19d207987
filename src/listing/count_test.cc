// Each form of the whole-line count (byte by byte, SSE2, AVX2) on its own,
// held against what the lines say, so that a fast form that strays is
// caught whichever form the build and processor would run.
#include "listing/count.h"
#include "listing/countforms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "testutil.h"

namespace {

typedef const unsigned char *(*wholelines_fn)(linecount &, const unsigned char *, const unsigned char *);

struct form {
	const char *name;
	wholelines_fn f;
	bool has;
};

std::vector<form>
forms()
{
	return {{"bytes", wholelines_bytes, true}, {"sse2", wholelines_sse2, haswholelines_sse2()},
	    {"avx2", wholelines_avx2, haswholelines_avx2()}, {"avx512", wholelines_avx512, haswholelines_avx512()}};
}

// The text with room to read past its end, as the copier's buffers have.
std::vector<unsigned char>
buffer(const std::string &text)
{
	std::vector<unsigned char> v(text.begin(), text.end());

	v.resize(text.size() + SCANSLACK + 64, 0);
	return v;
}

// The forms this build has, and a note of those it has not, so that a
// build that quietly lost its fast forms is seen in the log.
TEST(count_forms, are_there_as_the_build_says)
{
#if QUILLMTX_SCAN != SCAN_BYTES
	EXPECT_TRUE(haswholelines_sse2());
	EXPECT_EQ(haswholelines_avx2(), hasavx2);
#else
	EXPECT_FALSE(haswholelines_sse2());
	EXPECT_FALSE(haswholelines_avx2());
#endif
}

// One short line, among empty ones, begins with a byte at an edge of the
// letters, at every place across three blocks of 64: it is a file entry
// exactly when the byte is a letter, whichever form counts it.
TEST(count_forms, line_starts_at_every_letter_edge_and_place)
{
	static const unsigned char edges[] = {'@', 'A', 'Z', '[', '`', 'a', 'z', '{', 0x80, 0xC1, 0xDA,
	    0xE1, 0xFA, 0xFF, '0', ' '};

	for (const form &fm : forms()) {
		if (!fm.has)
			continue;
		for (unsigned char c : edges)
			for (size_t place = 2; place < 200; place++) {
				// "H\n", empty lines up to `at`, the line, more
				// empty lines to 256 bytes.
				std::string text = "H\n" + std::string(place - 2, '\n');
				text += std::string(1, static_cast<char>(c)) + "x\n";
				text += std::string(256 - text.size(), '\n');
				std::vector<unsigned char> v = buffer(text);
				const unsigned char *e = v.data() + text.size();
				linecount k;
				EXPECT_EQ(fm.f(k, v.data(), e), e);
				bool isletter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
				ASSERT_EQ(k.files, isletter ? 1 : 0)
				    << fm.name << ": byte " << unsigned(c) << " at " << place;
				EXPECT_EQ(k.counting, isletter) << fm.name;
				EXPECT_FALSE(k.first) << fm.name;
			}
	}
}

// Random lines of every kind that the rule tells apart: each fast form
// counts what the byte-by-byte one counts, carrying the state through.
// Every other round is sparse, as listings padded with empty lines and
// rules are: mostly lines of a byte or two, now and then a longer one,
// so that a block holds one entry or one size among lines that count
// nothing.
TEST(count_forms, agree_with_byte_by_byte)
{
	static const unsigned char starts[] = {'@', 'A', 'Z', '[', '`', 'a', 'z', '{', 0xC1, 0xFA, ' ', '1'};
	std::mt19937 rng(16);

	for (int round = 0; round < rounds(3000); round++) {
		std::string text;
		size_t want = rng() % 600;
		while (text.size() < want) {
			size_t len = round % 2 != 0 ? (rng() % 10 == 0 ? rng() % 40 : rng() % 3)
			             : rng() % 4 == 0 ? 0 : rng() % 40;
			std::string line;
			for (size_t i = 0; i < len; i++)
				line += i == 0 ? static_cast<char>(starts[rng() % sizeof starts])
				        : i >= 13 && i < 22 && rng() % 3 != 0 ? static_cast<char>('0' + rng() % 10)
				                                              : 'x';
			text += line + "\n";
		}
		text += std::string(rng() % 30, 'x');	// a line the run cuts
		std::vector<unsigned char> v = buffer(text);
		const unsigned char *e = v.data() + text.size();
		linecount want_k;
		const unsigned char *want_end = wholelines_bytes(want_k, v.data(), e);
		for (const form &fm : forms()) {
			if (!fm.has)
				continue;
			linecount k;
			ASSERT_EQ(fm.f(k, v.data(), e), want_end) << fm.name << " round " << round;
			ASSERT_EQ(k.files, want_k.files) << fm.name << " round " << round;
			ASSERT_EQ(k.sum, want_k.sum) << fm.name << " round " << round;
			ASSERT_EQ(k.first, want_k.first) << fm.name << " round " << round;
			ASSERT_EQ(k.counting, want_k.counting) << fm.name << " round " << round;
		}
	}
}

}	// namespace
