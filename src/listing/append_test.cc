#include "listing/listing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "listing/count.h"
#include "listing/countforms.h"
#include "refmodel.h"
#include "testutil.h"
#include "scan/scan.h"

namespace {

struct result {
	int64_t files, bytes;
	std::string stored;
};

result
convert(const std::string &listing, size_t bufsize = BUFSIZE)
{
	tmpdir d;
	totals t;
	spit(d.path("in"), listing);
	reader *in = openreader(d.path("in").c_str(), bufsize);
	// A small reader buffer goes with a writer too small to take a
	// block of breaks in one step, which stores them piece by piece.
	writer *out = wcreate(d.path("out").c_str(), bufsize < BUFSIZE ? 4096 : BUFSIZE);
	append_listing(in, out, t);
	EXPECT_FALSE(rerror(in));
	closereader(in);
	EXPECT_EQ(wclose(out), 0);
	return {t.files, t.bytes, slurp(d.path("out"))};
}

// A line of `len` characters: `name` in column 1, `size` ending in column
// `last`, spaces elsewhere.
std::string
line(const std::string &name, const std::string &size, int last, size_t len = 40)
{
	std::string s(len, ' ');
	s.replace(0, name.size(), name);
	if (!size.empty())
		s.replace(static_cast<size_t>(last) - size.size(), size.size(), size);
	s.resize(len, ' ');
	return s + "\n";
}

const std::string heading = "Files of the main area\n";

// The form of the block scans this build runs, for the messages; the
// SSE2 build (QUILLMTX_SIMD=sse2) runs the same tests on the SSE2 forms.
const char *
form()
{
#if QUILLMTX_SCAN != SCAN_BYTES
	return hasavx512 ? "avx512" : hasavx2 ? "avx2" : "sse2";
#else
	return "bytes";
#endif
}

// The copy of `listing` counts and stores what the line-by-line recount
// does, at every buffer size given.
void
agrees_with_recount(const std::string &listing, std::initializer_list<size_t> bufsizes, int round)
{
	recounted want = recount(textread(listing));

	for (size_t b : bufsizes) {
		result r = convert(listing, b);
		ASSERT_EQ(r.files, want.files) << form() << " buffer " << b << " round " << round;
		ASSERT_EQ(r.bytes, want.bytes) << form() << " buffer " << b << " round " << round;
		ASSERT_EQ(r.stored, want.stored) << form() << " buffer " << b << " round " << round;
	}
}

TEST(append_listing, counts_file_entries_and_sizes)
{
	const struct {
		const char *what;
		std::string listing;
		int64_t files, bytes;
	} cases[] = {
	    {"empty listing", "", 0, 0},
	    {"first line is never an entry",
	     line("FOO.ZIP", "123456", 20) + line("BAR.ARC", "98765", 20), 1, 98765},
	    {"after a heading", heading + line("FOO.ZIP", "123456", 20) + line("BAR.ARC", "98765", 20),
	     2, 222221},
	    {"short entry keeps its size", heading + line("SHORT.ZIP", "123456", 19, 19), 1, 123456},
	    {"short entry without size", heading + "SHORT.ZIP\n", 1, 0},
	    {"entry ending before column 14", heading + "A\n", 1, 0},
	    {"entry of exactly 14 columns keeps its last digit", heading + "A.ZIP        7\n", 1, 7},
	    {"the same without a line feed", heading + "A.ZIP        7", 1, 7},
	    {"the same stored as CR LF", heading + "A.ZIP        7\r\n", 1, 7},
	    {"grouped digits lose what lies outside the field",
	     heading + line("GROUP.ZIP", "1,234,567", 20), 1, 234567},
	    {"an empty line is an ordinary line",
	     heading + line("A.ZIP", "100000", 20) + "\n" + line("B.ZIP", "200000", 20) +
	         line("C.ZIP", "300000", 20),
	     3, 600000},
	    {"heading then empty line",
	     heading + "\n" + line("A.ZIP", "100000", 20) + line("B.ZIP", "200000", 20), 2, 300000},
	    {"empty first line takes the place of a heading",
	     "\n" + line("A.ZIP", "100000", 20) + line("B.ZIP", "200000", 20), 2, 300000},
	    {"several empty lines keep the columns",
	     heading + "\n\n\n" + line("A.ZIP", "100000", 22) + "\n\n" + line("B.ZIP", "1", 22), 2,
	     100001},
	    {"continuation adds its size field",
	     heading + "ENTRY.ZIP\n" + std::string(13, ' ') + "20      \n", 1, 20},
	    {"sizes before the first entry are not taken",
	     heading + line(" note", "777", 20) + line("A.ZIP", "5", 20), 1, 5},
	    {"a line beginning with a digit is no entry but its size counts",
	     heading + line("A.ZIP", "100000", 20) + line("1STREAD.ME", "200000", 20), 1, 300000},
	    {"no entry for punctuation, space, byte 2 or high bytes",
	     heading + line("A.ZIP", "1", 20) + line("-X", "1", 20) + line(" X", "1", 20) +
	         line("\x02X", "1", 20) + line("\xc7X", "1", 20),
	     1, 5},
	    {"no entry for the bytes next to the letters",
	     heading + line("A.ZIP", "1", 20) + line("@X", "1", 20) + line("[X", "1", 20) +
	         line("`X", "1", 20) + line("{X", "1", 20) + line("zX", "1", 20) + line("ZX", "1", 20),
	     3, 7},
	    {"last entry without line feed",
	     heading + line("LAST.ZIP", "12345678", 21).substr(0, 21), 1, 12345678},
	    {"last entry ending early without line feed", heading + "LAST.ZIP     42", 1, 42},
	    {"nine digits fill the field", heading + line("BIG.ZIP", "999999999", 22), 1, 999999999},
	    {"digits past column 22 are not taken", heading + line("A.ZIP", "1234567890", 23), 1,
	     123456789},
	    {"byte 2 takes one column", heading + "A.ZIP" + std::string(8, ' ') + "12\x02" "34     \n",
	     1, 1234},
	};

	for (const auto &c : cases) {
		result r = convert(c.listing);
		EXPECT_EQ(r.files, c.files) << c.what;
		EXPECT_EQ(r.bytes, c.bytes) << c.what;
	}
}

// n copies of s.
std::string
times(const std::string &s, size_t n)
{
	std::string r;
	for (size_t i = 0; i < n; i++)
		r += s;
	return r;
}

TEST(append_listing, copies_with_line_ends_and_byte_2_expanded)
{
	const std::string brk = "\r\n" + std::string(33, ' ');
	const struct {
		std::string listing, stored;
	} cases[] = {
	    {"", "\r\n\r\n\r\n\r\n"},
	    {"abc\x02" "def", "abc\r\n" + std::string(33, ' ') + "def\r\n\r\n\r\n\r\n"},
	    {"a\r\nb\n", "a\r\nb\r\n\r\n\r\n\r\n\r\n"},
	    {"kept\x1a" "dropped\n", "kept\r\n\r\n\r\n\r\n"},
	    // Stored as CR LF, with the break in it: the run goes as stored
	    // but for the break.
	    {"a\x02" "b\r\n\x02\r\n", "a\r\n" + std::string(33, ' ') + "b\r\n\r\n" +
	         std::string(33, ' ') + "\r\n\r\n\r\n\r\n\r\n"},
	    {std::string("\0\xff\n", 3), std::string("\0\xff\r\n\r\n\r\n\r\n\r\n", 12)},
	    // Lines of byte 2s alone, each 35 bytes stored: far more than
	    // the writer's room takes in one block, as text and stored.
	    {std::string(20000, '\x02') + "\n", times(brk, 20000) + "\r\n\r\n\r\n\r\n\r\n"},
	    {std::string(100000, '\x02') + "\n", times(brk, 100000) + "\r\n\r\n\r\n\r\n\r\n"},
	    {"a" + std::string(20000, '\x02') + "b\r\n", "a" + times(brk, 20000) + "b\r\n\r\n\r\n\r\n\r\n"},
	    {std::string(100000, '\x02') + "\r\n", times(brk, 100000) + "\r\n\r\n\r\n\r\n\r\n"},
	};

	// Told by where the copy first differs: the long ones would not
	// be read whole.
	for (const auto &c : cases) {
		std::string got = convert(c.listing).stored;
		size_t at = 0;
		while (at < got.size() && at < c.stored.size() && got[at] == c.stored[at])
			at++;
		EXPECT_TRUE(got == c.stored) << "a listing of " << c.listing.size() << " bytes stored as "
		                             << got.size() << " bytes, not " << c.stored.size()
		                             << ", first differing at " << at;
	}
}

TEST(append_listing, totals_add_up_over_listings_and_past_32_bits)
{
	std::string big = heading;
	for (int i = 0; i < 5; i++)
		big += line("HUGE.ISO", "999999999", 22);

	totals t;
	t.files = 7;
	t.bytes = INT64_C(4294967296);
	tmpdir d;
	spit(d.path("in"), big);
	writer *out = wcreate(d.path("out").c_str());
	for (int round = 0; round < 2; round++) {
		reader *in = openreader(d.path("in").c_str());
		append_listing(in, out, t);
		closereader(in);
	}
	wclose(out);
	EXPECT_EQ(t.files, 17);
	EXPECT_EQ(t.bytes, INT64_C(4294967296) + INT64_C(9999999990));

	// Near the top the sum stops rather than wrapping negative.
	t.bytes = INT64_MAX - 5;
	reader *in = openreader(d.path("in").c_str());
	out = wcreate(d.path("out").c_str());
	append_listing(in, out, t);
	closereader(in);
	wclose(out);
	EXPECT_EQ(t.bytes, INT64_MAX);
}

TEST(append_listing, long_lines_stream_exactly)
{
	// Columns never wrap: a line far longer than any counter of 16 bits,
	// then an entry whose size must still be found.
	std::string listing = heading + line("A.ZIP", "1", 20) + std::string(200000, '.') + "\n" +
	                      line("B.ZIP", "2", 20);
	result r = convert(listing, 4096);
	EXPECT_EQ(r.files, 2);
	EXPECT_EQ(r.bytes, 3);
	EXPECT_EQ(r.stored, recount(listing).stored);
}

// The copy reads the listing in runs of whatever size the buffer gives;
// nothing it counts or writes may depend on where those runs break.
TEST(append_listing, agrees_with_a_line_by_line_recount_at_every_buffer_size)
{
	const char alphabet[] = "AZaz09 \n\n\r,.-@[\xff";
	std::mt19937 rng(20261222);

	for (int round = 0; round < rounds(300); round++) {
		std::string listing;
		size_t len = rng() % 300;
		for (size_t i = 0; i < len; i++) {
			// Mostly digits and spaces, so that size fields fill up.
			unsigned pick = rng() % 3;
			listing += pick == 0 ? static_cast<char>('0' + rng() % 10)
			                     : alphabet[rng() % (sizeof alphabet - 1)];
		}
		// A byte 2 or a Ctrl-Z sends the copy another way, so they come
		// in a few listings only: the rest take the whole-line path.
		if (rng() % 8 == 0)
			listing.insert(rng() % (listing.size() + 1), 1, '\x02');
		if (rng() % 8 == 0)
			listing.insert(rng() % (listing.size() + 1), 1, '\x1a');
		ASSERT_NO_FATAL_FAILURE(agrees_with_recount(listing, {size_t(1), size_t(2), size_t(5), size_t(23), BUFSIZE}, round));
	}
}

// Lone carriage returns are left out of the text the count sees; the copy
// leaves one in where it stands past the size field and changes no count.
// Runs of them before and in the field, after a few bytes of a line or
// many, in an entry with its size: each count must be the recount's.
TEST(append_listing, lone_carriage_returns_before_and_in_the_size_field)
{
	for (size_t lead = 0; lead < 40; lead += 3)
		for (size_t crs = 1; crs < 40; crs += 2)
			for (size_t at : {size_t(0), size_t(12), size_t(20), size_t(30)}) {
				std::string entry = line("FILE.ZIP", "123456", 22);
				entry.insert(at, std::string(crs, '\r'));
				std::string listing = heading + std::string(lead, 'x') + "\r\n" + entry +
				                      line("NEXT.ARC", "98765", 21);
				ASSERT_NO_FATAL_FAILURE(agrees_with_recount(listing, {size_t(7), BUFSIZE},
				    static_cast<int>(lead * 10000 + crs * 100 + at)));
			}
}

// Listings as BBS software writes them, CR LF throughout, mostly come in
// runs passed through as stored; a run that breaks between a carriage
// return and its line feed, a lone carriage return, a Ctrl-Z or a byte 2
// sends a run the text way. Both must count and copy alike.
TEST(append_listing, crlf_listings_agree_with_the_recount_at_every_buffer_size)
{
	std::mt19937 rng(1992);

	for (int round = 0; round < rounds(200); round++) {
		std::string listing;
		int lines = static_cast<int>(rng() % 40);
		for (int l = 0; l < lines; l++) {
			std::string s;
			switch (rng() % 6) {
			case 0:
				break;
			case 1:
				s = std::string(33, ' ') + "| continued";
				break;
			default:
				// Entries cut anywhere, from none of the size field
				// to all of it and a description.
				s = line(std::string(1, static_cast<char>('A' + rng() % 26)) + ".ZIP",
				         std::to_string(rng() % 100000000), 22, 70);
				s.resize(rng() % 70);
			}
			if (rng() % 50 == 0)
				s += "\r";
			if (rng() % 80 == 0)
				s += "\x02";
			listing += s + "\r\n";
		}
		if (rng() % 10 == 0)
			listing += "\x1a" "after";
		ASSERT_NO_FATAL_FAILURE(agrees_with_recount(listing, {size_t(3), size_t(16), size_t(61), size_t(64), size_t(200), BUFSIZE}, round));
	}
}

// Long runs of empty and short lines are passed over sixty-four bytes at
// a time; an entry or a size field anywhere among them must still count,
// whichever block it falls in.
TEST(append_listing, runs_of_short_lines_agree_with_the_recount)
{
	std::mt19937 rng(64);

	for (int round = 0; round < 200; round++) {
		std::string listing;
		int lines = 50 + static_cast<int>(rng() % 400);
		int longish = static_cast<int>(rng() % 4);	// how often a line is long
		for (int l = 0; l < lines; l++) {
			size_t len = rng() % 8 < static_cast<unsigned>(longish) ? 14 + rng() % 20 : rng() % 14;
			std::string s;
			for (size_t i = 0; i < len; i++)
				s += i >= 13 && i < 22 ? static_cast<char>('0' + rng() % 10) : " .-x"[rng() % 4];
			if (!s.empty() && rng() % 6 == 0)
				s[0] = "AzQ@[`{"[rng() % 7];
			listing += s + (rng() % 2 ? "\r\n" : "\n");
		}
		ASSERT_NO_FATAL_FAILURE(agrees_with_recount(listing, {size_t(7), size_t(193), size_t(4096), BUFSIZE}, round));
	}
}

// Every block form of the whole-line count that this build and processor
// have counts what the line-by-line form counts, from any state, on
// listings of entries, short lines and empty ones, and stops at the same
// cut line.
TEST(append_listing, every_form_of_the_whole_line_count_agrees)
{
	using form_t = const unsigned char *(*)(linecount &, const unsigned char *, const unsigned char *);
	const struct {
		const char *name;
		bool has;
		form_t f;
	} forms[] = {{"sse2", haswholelines_sse2(), wholelines_sse2}, {"avx2", haswholelines_avx2(), wholelines_avx2},
	    {"avx512", haswholelines_avx512(), wholelines_avx512}};
	std::mt19937 rng(512);

	for (int round = 0; round < rounds(3000); round++) {
		std::string s;
		while (s.size() < rng() % 600) {
			switch (rng() % 4) {
			case 0:
				s += "\n";
				break;
			case 1:
				s += std::string(rng() % 20, ' ') + "x\n";
				break;
			default:
				// Entries cut anywhere, the field too.
				std::string l = line(std::string(1, "AzQ@ 1"[rng() % 6]) + ".ZIP",
				                     std::to_string(rng() % 1000000), 22);
				s += l.substr(0, rng() % 40) + "\n";
			}
		}
		if (rng() % 2)
			s += "CUT.ZIP   12";
		std::vector<unsigned char> v(s.begin(), s.end());
		v.resize(s.size() + SCANSLACK);
		linecount start;
		start.first = rng() % 2;
		start.counting = rng() % 2;
		linecount want = start;
		const unsigned char *wend = wholelines_bytes(want, v.data(), v.data() + s.size());
		for (const auto &f : forms) {
			if (!f.has)
				continue;
			linecount got = start;
			ASSERT_EQ(f.f(got, v.data(), v.data() + s.size()), wend) << f.name << " round " << round;
			ASSERT_EQ(got.files, want.files) << f.name << " round " << round;
			ASSERT_EQ(got.sum, want.sum) << f.name << " round " << round;
			ASSERT_EQ(got.first, want.first) << f.name << " round " << round;
			ASSERT_EQ(got.counting, want.counting) << f.name << " round " << round;
		}
	}
}

}	// namespace
