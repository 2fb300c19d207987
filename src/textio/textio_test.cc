/*
 * Exercises the text streams on real files in a temporary directory: raw bytes are planted with
 * spit or read back with slurp, and the stream calls work on the other side, so the stored and
 * delivered forms are compared separately. Several tests repeat their work under different buffer
 * sizes, which tbufsize sets before a stream is opened. The later tests cover refused opens and
 * failures, using Linux device and proc files.
 */
#include "textio/textio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testutil.h"

namespace {

// Small buffers put reads and writes on and across buffer edges.
const size_t bufsizes[] = {1, 2, 3, 7, 64 * 1024};

// Puts the size back from a destructor because a failed ASSERT returns from the test early;
// otherwise a tiny buffer would carry over into later tests.
struct restorebuf {
	~restorebuf() { tbufsize(64 * 1024); }
};

std::string
readall_getc(const std::string &path)
{
	std::string got;
	tstream *s = topen(path.c_str());
	int c;

	EXPECT_NE(s, nullptr);
	// The value is compared as an int before it is narrowed, so a stored 0xff byte is not taken
	// for the end.
	while ((c = tgetc(s)) != TEOF)
		got += static_cast<char>(c);
	EXPECT_EQ(tgetc(s), TEOF);	// and stays there
	tclose(s);
	return got;
}

std::string
readall_spans(const std::string &path)
{
	std::string got;
	tstream *s = topen(path.c_str());
	const unsigned char *p;
	size_t n;

	EXPECT_NE(s, nullptr);
	// Each span is copied before the next tread, so nothing relies on the old pointer afterwards.
	while ((n = tread(s, &p)) > 0)
		got.append(reinterpret_cast<const char *>(p), n);
	tclose(s);
	return got;
}

TEST(textio, reading_drops_carriage_returns_and_stops_at_ctrl_z)
{
	// The row with a zero byte gives its length, since a plain literal would end at that byte. In
	// the last row both carriage returns go, and the first Ctrl-Z ends the text.
	const struct {
		std::string stored, delivered;
	} cases[] = {
	    {"", ""},
	    {"a\r\nb\r\n", "a\nb\n"},
	    {"a\nb\n", "a\nb\n"},
	    {"lone\rcr\r", "lonecr"},
	    {"\r\r\r", ""},
	    {"head\x1atail\r\n", "head"},
	    {"\x1a", ""},
	    {std::string("\xff\0\xfe\n", 4), std::string("\xff\0\xfe\n", 4)},
	    {"ab\r\r\ncd\x1a\x1a", "ab\ncd"},
	};
	restorebuf r;
	tmpdir d;

	for (size_t b : bufsizes) {
		tbufsize(b);
		for (const auto &c : cases) {
			spit(d.path("in"), c.stored);
			EXPECT_EQ(readall_getc(d.path("in")), c.delivered) << "buffer " << b;
			EXPECT_EQ(readall_spans(d.path("in")), c.delivered) << "buffer " << b;
		}
	}
}

TEST(textio, stored_runs_only_for_plain_crlf_text)
{
	// The literal holding \x02 is split because b is a hex digit and would otherwise join the
	// escape.
	const struct {
		std::string stored;
		bool asstored;
		std::string got;
	} cases[] = {
	    {"a\r\nb\r\n", true, "a\r\nb\r\n"},
	    {"no line end", true, "no line end"},
	    {"a\nb\r\n", false, "a\nb\n"},
	    {"lone\rcr\r\n", false, "lonecr\n"},
	    {"a\r\n\x1atail", false, "a\n"},
	    {"a\x02" "b\r\n", false, "a\x02" "b\n"},
	};
	tmpdir d;
	const unsigned char *p;
	bool stored;

	for (const auto &c : cases) {
		spit(d.path("in"), c.stored);
		tstream *s = topen(d.path("in").c_str());
		// With 2 as the last argument, the row containing that byte is expected not to come as
		// stored, although its line ends are regular; the byte itself is still delivered.
		size_t n = treadstored(s, &p, &stored, 2);
		EXPECT_EQ(stored, c.asstored) << c.stored;
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), n), c.got);
		EXPECT_EQ(treadstored(s, &p, &stored, 2), 0u);
		tclose(s);

		// What comes as stored goes out as it came.
		if (c.asstored) {
			tstream *o = tcreate(d.path("out").c_str());
			// An ordinary twrite would put another carriage return before each line feed.
			twritestored(o, reinterpret_cast<const unsigned char *>(c.got.data()), c.got.size());
			tclose(o);
			EXPECT_EQ(slurp(d.path("out")), c.stored);
		}
	}
}

TEST(textio, tunread_gives_back_the_tail_of_a_span)
{
	tmpdir d;
	const unsigned char *p;

	spit(d.path("in"), "abc\r\ndef");
	tstream *s = topen(d.path("in").c_str());
	// Eight bytes are stored and seven delivered, the carriage return being dropped; giving back
	// three leaves "def" to read.
	ASSERT_EQ(tread(s, &p), 7u);
	tunread(s, 3);
	EXPECT_EQ(tgetc(s), 'd');
	tclose(s);
}

TEST(textio, writing_stores_line_feeds_as_crlf_across_buffer_edges)
{
	restorebuf r;
	tmpdir d;
	std::string want;

	for (size_t b : bufsizes) {
		tbufsize(b);
		tstream *s = tcreate(d.path("out").c_str());
		ASSERT_NE(s, nullptr);
		twrite(s, "abc\n", 4);	// lands on the edge of a 4-byte buffer
		tputs(s, "\n\nx");
		tputc('\n', s);
		tputc(0xDB, s);
		twrite(s, "\0\n", 2);
		EXPECT_EQ(tclose(s), 0);
		EXPECT_EQ(slurp(d.path("out")), std::string("abc\r\n\r\n\r\nx\r\n\xdb\0\r\n", 16))
		    << "buffer " << b;
	}
}

TEST(textio, formatted_write_pads_and_never_cuts)
{
	tmpdir d;
	tstream *s = tcreate(d.path("out").c_str());

	tprintf(s, "[%-5s][%s][%c%c][%3s][%%]\n", "ab", "", 0xDB, 'x', "a");
	tprintf(s, "[%-5s]", "abcdefg");
	tclose(s);
	EXPECT_EQ(slurp(d.path("out")), "[ab   ][][\xdbx][  a][%]\r\n[abcdefg]");
}

TEST(textio, seeking_overwrites_in_place)
{
	restorebuf r;
	tmpdir d;

	for (size_t b : bufsizes) {
		tbufsize(b);
		// 160 bytes, then three over bytes 80 to 82: the length stays.
		tstream *s = tcreate(d.path("out").c_str());
		for (int i = 0; i < 160; i++)
			tputc('.', s);
		// Offset 80 puts "abc" on bytes 80 to 82; the check from 79 includes an untouched
		// neighbour on each side.
		EXPECT_EQ(tseek(s, 80, 0), 0);
		tputs(s, "abc");
		tclose(s);
		std::string got = slurp(d.path("out"));
		EXPECT_EQ(got.size(), 160u);
		EXPECT_EQ(got.substr(79, 5), ".abc.");

		// Three back from the end, two bytes and a line end: 161 bytes.
		s = tcreate(d.path("out").c_str());
		for (int i = 0; i < 160; i++)
			tputc('.', s);
		// This lands on byte 157; "ab" and the two-byte line end fill 157 to 160, one past the old
		// end.
		tseek(s, -3, 2);
		tputs(s, "ab\n");
		tclose(s);
		got = slurp(d.path("out"));
		EXPECT_EQ(got.size(), 161u);
		EXPECT_EQ(got.substr(156), ".ab\r\n");

		// From the current position counts stored bytes.
		s = tcreate(d.path("out").c_str());
		tputs(s, "a\nbcdef");
		// Eight bytes are stored, so -4 lands on 4 and X replaces c. The position is then 5, and
		// one further on Y replaces e.
		tseek(s, -4, 1);
		tputs(s, "X");
		tseek(s, 1, 1);
		tputs(s, "Y");
		tclose(s);
		EXPECT_EQ(slurp(d.path("out")), "a\r\nbXdYf");
	}
}

TEST(textio, create_truncates_but_never_the_file_to_avoid)
{
	tmpdir d;

	spit(d.path("cfg"), "keep me\n");
	spit(d.path("old"), "old contents");
	tstream *cfg = topen(d.path("cfg").c_str());
	ASSERT_NE(cfg, nullptr);
	EXPECT_EQ(tcreate(d.path("cfg").c_str(), cfg), nullptr);
	ASSERT_EQ(symlink(d.path("cfg").c_str(), d.path("link").c_str()), 0);
	// The refusal must go by the file itself, as the link's path differs from the one cfg was
	// opened with.
	EXPECT_EQ(tcreate(d.path("link").c_str(), cfg), nullptr);
	EXPECT_EQ(slurp(d.path("cfg")), "keep me\n");

	tstream *s = tcreate(d.path("old").c_str(), cfg);
	ASSERT_NE(s, nullptr);
	tclose(s);
	EXPECT_EQ(slurp(d.path("old")), "");
	tclose(cfg);
}

TEST(textio, open_takes_regular_files_only)
{
	tmpdir d;

	spit(d.path("file"), "x");
	ASSERT_EQ(mkfifo(d.path("fifo").c_str(), 0600), 0);
	ASSERT_EQ(mkdir(d.path("dir").c_str(), 0700), 0);
	EXPECT_EQ(topen(d.path("missing").c_str()), nullptr);
	EXPECT_EQ(topen(d.path("dir").c_str()), nullptr);
	EXPECT_EQ(topen(d.path("fifo").c_str()), nullptr);	// and does not hang
	EXPECT_EQ(topen("/dev/zero"), nullptr);
	EXPECT_EQ(topen(""), nullptr);

	tstream *f = topen(d.path("file").c_str());
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(topen(d.path("file").c_str(), f), nullptr);
	tclose(f);
}

TEST(textio, failures_are_reported)
{
	// A full disk: the write error shows on the flush and the close.
	tstream *s = tcreate("/dev/full");
	ASSERT_NE(s, nullptr);
	tputs(s, "data\n");
	// Holds only while the text still sits in the buffer, so the buffer must be larger than this
	// short line.
	EXPECT_FALSE(terror(s));
	EXPECT_EQ(tflush(s), -1);
	EXPECT_TRUE(terror(s));
	EXPECT_EQ(tclose(s), -1);

	s = tcreate("/dev/full");
	tputs(s, "data");
	// No flush comes first, so the close alone has to report the lost data.
	EXPECT_EQ(tclose(s), -1);

	// Seeking where a file cannot seek.
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	tstream *p = tcreate(("/dev/fd/" + std::to_string(fds[1])).c_str());
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(tseek(p, 0, 0), -1);
	EXPECT_TRUE(terror(p));
	tclose(p);
	close(fds[0]);
	close(fds[1]);

	// A file that opens but cannot be read.
	s = topen("/proc/self/mem");
	ASSERT_NE(s, nullptr);
	// Nothing is mapped at address 0, so the first read fails. It looks like an end of file, and
	// only terror tells the two apart.
	EXPECT_EQ(tgetc(s), TEOF);
	EXPECT_TRUE(terror(s));
	tclose(s);
}

}	// namespace
