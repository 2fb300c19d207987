/*
 * Compares the bytes drawn through a screen with strings worked out by hand, and checks the glyph
 * conversion on its own. The drawing tests share captured, which leaves text and code page 437
 * bytes in a file.
 */
#include "console/console.h"
#include "cp437/cp437.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

// Runs f on a screen whose standard output is a file, as when it is
// redirected, on a terminal that takes no control; returns the file.
template <typename F>
std::string
captured(F f)
{
	tmpdir d;
	writer *out = wcreate(d.path("out").c_str());
	// Set before screen_open, which settles where screen control goes; otherwise it could go to
	// the controlling terminal.
	setenv("TERM", "dumb", 1);
	screen *s = screen_open(out);
	f(s);
	screen_close(s);
	EXPECT_EQ(wclose(out), 0);
	return slurp(d.path("out"));
}

TEST(intro, redirected_gets_text_and_glyphs_only)
{
	// Columns 2 to 79 make bands of 78; the lower inner band leaves out both end columns, hence
	// 76. Rows 2 to 11 take two full blocks a side.
	std::string frame = std::string(78, '\xdc') + std::string(78, '\xdf') + std::string(76, '\xdc') +
	                    std::string(78, '\xdf');
	for (int row = 0; row < 10; row++)
		frame += std::string(4, '\xdb');
	std::string want = " \r\n"
	                   "\t  Quillomatix is at work putting all your file listings in one\r\n"
	                   "\tfile. If a line in QUILLMTX.CFG starts with \"//\", that line\r\n"
	                   "\tis considered a comment line, and will be ignored. There can't\r\n"
	                   "\tbe any spaces before the 2 slashes.\r\n" +
	                   frame + "\r\n\r\n";

	std::string got = captured(show_intro);
	EXPECT_EQ(got.size(), 587u);
	EXPECT_EQ(got, want);
}

TEST(intro, narrow_frame_has_no_inner_band)
{
	// With left 5 and right 6 the inner band's loop starts at 6 and draws nothing, while rows 4
	// and 5 still get four blocks each.
	std::string got = captured([](screen *s) { draw_box(s, 5, 3, 6, 6); });
	EXPECT_EQ(got, "\xdc\xdc\xdf\xdf\xdf\xdf" + std::string(8, '\xdb'));
}

TEST(intro, glyphs_map_to_unicode)
{
	const struct {
		int byte;
		const char *utf8;
	} cases[] = {
	    {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xDF, "\u2580"}, {0xAE, "\u00ab"},
	    {0xAF, "\u00bb"}, {0x80, "\u00c7"}, {0xFF, "\u00a0"}, {'A', "A"},
	};
	char buf[4];

	for (const auto &c : cases) {
		int n = cp437_utf8(c.byte, buf);
		EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.utf8) << c.byte;
	}
}

}	// namespace
