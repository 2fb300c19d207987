// Each block form of the one-pass copy held against the byte-by-byte
// rule: the bytes stored, the carriage returns left out (where the count
// must cut the text), where a Ctrl-Z stops it. The edges are where block
// forms go wrong: a CR LF split between blocks, between calls (room or
// cuts running out), a byte at the first or last place of a block, a
// last block shorter than 64.
#include "scan/textcopy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

typedef textcopied (*copy_fn)(unsigned char *, size_t, const unsigned char *, size_t, uint32_t *, size_t);
typedef size_t (*clean_fn)(const unsigned char *, size_t);

struct form {
	const char *name;
	copy_fn copy;
	clean_fn clean;
	bool has;
};

std::vector<form>
forms()
{
	return {{"blockbytes", textcopy_block_bytes, textclean_block_bytes, true},
	    {"sse2", textcopy_sse2, textclean_sse2, hastext_sse2()},
	    {"ssse3", textcopy_ssse3, textclean_sse2, hastext_ssse3()},
	    {"avx2", textcopy_avx2, textclean_avx2, hastext_avx2()},
	    {"neon", textcopy_neon, textclean_neon, hastext_neon()}};
}

// A build that quietly lost a form would test the others alone and pass:
// each is there exactly where the build and processor say.
TEST(textcopy, forms_are_there_as_the_build_says)
{
#if QUILLMTX_SCAN != SCAN_BYTES
	EXPECT_TRUE(hastext_sse2());
#if QUILLMTX_SCAN == SCAN_SSSE3 && !defined(_WIN32)
	EXPECT_EQ(hastext_avx2(), __builtin_cpu_supports("avx2") != 0);
#else
	EXPECT_FALSE(hastext_avx2());
#endif
#else
	EXPECT_FALSE(hastext_sse2());
	EXPECT_FALSE(hastext_avx2());
#endif
#if defined(__ARM_NEON)
	EXPECT_TRUE(hastext_neon());
#else
	EXPECT_FALSE(hastext_neon());
#endif
}

struct copied {
	std::string out;
	std::vector<uint32_t> cuts;
	size_t used;
	bool ended;
};

// The rule, byte by byte.
copied
bybytes(const std::string &s)
{
	std::vector<unsigned char> dst(s.size() * TEXTBREAK + 64);
	std::vector<uint32_t> cut(s.size() + 1);
	textcopied r = textcopy_bytes(dst.data(), reinterpret_cast<const unsigned char *>(s.data()), s.size(), cut.data());

	return {std::string(dst.begin(), dst.begin() + static_cast<long>(r.out)),
	    std::vector<uint32_t>(cut.begin(), cut.begin() + static_cast<long>(r.cuts)), r.used, r.ended};
}

// A form called as the copier calls it, again and again with `room` of
// output and `maxcuts` places for cuts, each call going on where the one
// before stopped. The text sits at `shift` bytes from an aligned start.
copied
byform(const form &f, const std::string &s, size_t room, size_t maxcuts, size_t shift)
{
	std::vector<unsigned char> src(shift + s.size() + 256, 0xAA);
	std::vector<unsigned char> dst(room);
	std::vector<uint32_t> cut(maxcuts);
	copied c{"", {}, 0, false};

	memcpy(src.data() + shift, s.data(), s.size());
	while (c.used < s.size() && !c.ended) {
		memset(dst.data(), 0x55, dst.size());
		textcopied r = f.copy(dst.data(), room, src.data() + shift + c.used, s.size() - c.used, cut.data(), maxcuts);
		if (r.used == 0 && !r.ended) {
			ADD_FAILURE() << f.name << ": no progress at " << c.used;
			break;
		}
		EXPECT_LE(r.out + SCANSLACK, room) << f.name;
		c.out.append(reinterpret_cast<const char *>(dst.data()), r.out);
		for (size_t i = 0; i < r.cuts; i++)
			c.cuts.push_back(static_cast<uint32_t>(cut[i] + c.used));
		c.used += r.used;
		c.ended = r.ended;
	}
	return c;
}

// Bytes that each matter to the copy, most often, with letters and
// digits between.
std::string
randomtext(std::mt19937 &rng, size_t len, int kind)
{
	static const char odd[] = {'\r', '\n', 2, 26, 0, '\xff', 'a', '5'};
	std::string s;

	while (s.size() < len) {
		unsigned r = rng() % 100;
		if (kind == 0)	// CR LF lines with an odd byte now and then
			s += r < 8 ? "\r\n" : r < 10 ? std::string(1, odd[rng() % 8]) : std::string(1, 'a' + rng() % 26);
		else if (kind == 1)	// LF lines
			s += r < 6 ? "\n" : r < 7 ? std::string(1, odd[rng() % 8]) : std::string(1, 'a' + rng() % 26);
		else if (kind == 2)	// empty lines and short ones
			s += r < 60 ? "\n" : r < 61 ? std::string(1, odd[rng() % 8]) : std::string(1, 'a' + rng() % 26);
		else if (kind == 4)	// clean CR LF lines, an odd byte in a thousand
			s += r < 3 ? "\r\n" : rng() % 1000 == 0 ? std::string(1, odd[rng() % 8]) : std::string(1, 'a' + rng() % 26);
		else	// anything
			s += odd[rng() % 8];
	}
	s.resize(len);
	// No Ctrl-Z in most rounds, so that the copy goes to the end.
	if (rng() % 3 != 0)
		for (char &ch : s)
			if (ch == 26)
				ch = 'z';
	return s;
}

void
agrees(const form &f, const std::string &s, size_t room, size_t maxcuts, size_t shift, const std::string &what)
{
	copied want = bybytes(s), got = byform(f, s, room, maxcuts, shift);

	ASSERT_EQ(got.out, want.out) << f.name << ": " << what;
	ASSERT_EQ(got.cuts, want.cuts) << f.name << ": " << what;
	ASSERT_EQ(got.used, want.used) << f.name << ": " << what;
	ASSERT_EQ(got.ended, want.ended) << f.name << ": " << what;
}

TEST(textcopy, forms_agree_with_the_rule_byte_by_byte)
{
	std::mt19937 rng(437);

	for (int round = 0; round < rounds(4000); round++) {
		int kind = round % 5;
		// Long stretches of clean CR LF text, longer than the room of
		// a call, go by whole blocks as they were loaded.
		std::string s = randomtext(rng, kind == 4 ? 2000 + rng() % 10000 : rng() % 700, kind);
		// The room of one block, of a few, or plenty; cuts for one
		// block or many.
		size_t room = TEXTBLOCKROOM + (round % 4 == 0 ? rng() % 200 : rng() % 8000);
		size_t maxcuts = TEXTBLOCKCUTS + 1 + (round % 5 == 0 ? 0 : rng() % 200);
		for (const form &f : forms()) {
			if (!f.has)
				continue;
			ASSERT_NO_FATAL_FAILURE(agrees(f, s, room, maxcuts, rng() % 64,
			    "round " + std::to_string(round)));
		}
	}
}

// A CR LF, a lone CR, a bare LF, a byte 2 and a Ctrl-Z at every place
// across three blocks, the rest CR LF lines: the block edges (a CR at 63,
// its LF at 64) are where the masks must carry.
TEST(textcopy, each_odd_byte_at_every_place)
{
	static const char *const odd[] = {"\r\n", "\r", "\n", "\x02", "\x1a", "\r\r\n", "\r\x02"};
	std::string lines;

	while (lines.size() < 200)
		lines += "FILE.ZIP   1234\r\n";
	for (const form &f : forms()) {
		if (!f.has)
			continue;
		for (const char *o : odd)
			for (size_t at = 0; at < 192; at++)
				for (size_t len : {size_t(64), at + strlen(o), at + strlen(o) + 1, size_t(192)}) {
					std::string s = lines;
					s.replace(at, strlen(o), o);
					s.resize(len > at ? len : at + 1);
					if (s.back() == '\r' && s.size() < lines.size())
						s.back() = 'x';
					for (size_t room : {size_t(TEXTBLOCKROOM), size_t(100000)})
						ASSERT_NO_FATAL_FAILURE(agrees(f, s, room, 1000, at % 3,
						    "odd " + std::to_string(o[0]) + " at " + std::to_string(at) +
						        " len " + std::to_string(len)));
				}
	}
}

// The check of the straight way: the first byte the copy would change.
TEST(textcopy, clean_finds_the_first_byte_to_change)
{
	std::mt19937 rng(26);

	for (int round = 0; round < rounds(4000); round++) {
		// Lines of any length from any start, so that CR LF falls
		// across every block edge.
		std::string s(rng() % 64, 'x');
		while (s.size() < rng() % 400)
			s += std::string(rng() % 70, 'y') + "\r\n";
		if (round % 4 != 0 && !s.empty()) {
			static const char odd[] = {'\r', '\n', 2, 26};
			s[rng() % s.size()] = odd[rng() % 4];
		}
		std::vector<unsigned char> v(s.begin(), s.end());
		v.resize(s.size() + 64, '\n');	// what lies past n changes nothing
		size_t want = s.size();
		for (size_t i = 0; i < s.size(); i++) {
			unsigned char c = v[i];
			if ((c == '\r' && (i + 1 == s.size() || v[i + 1] != '\n')) ||
			    (c == '\n' && (i == 0 || v[i - 1] != '\r')) || c == 2 || c == 26) {
				want = i;
				break;
			}
		}
		for (const form &f : forms()) {
			if (!f.has)
				continue;
			ASSERT_EQ(f.clean(v.data(), s.size()), want) << f.name << " round " << round;
		}
	}
	// Clean CR LF text cut at every length: lines of 65 bytes put a
	// carriage return last at every place of a block, and at every
	// block edge. The one at p[n - 1] has no line feed to come, whatever
	// lies past n.
	std::string lines;
	for (int i = 0; i < 66; i++)
		lines += std::string(63, 'y') + "\r\n";
	std::vector<unsigned char> v(lines.begin(), lines.end());
	v.resize(lines.size() + 64, '\n');
	for (size_t n = 1; n <= lines.size(); n++)
		for (const form &f : forms()) {
			if (!f.has)
				continue;
			ASSERT_EQ(f.clean(v.data(), n), lines[n - 1] == '\r' ? n - 1 : n) << f.name << " cut at " << n;
		}
}

}	// namespace
