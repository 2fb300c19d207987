#include "config/config.h"
#include "config/hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

std::vector<std::string>
lines(const std::string &stored, size_t bufsize)
{
	tmpdir d;
	std::vector<std::string> got;
	std::string line;

	spit(d.path("cfg"), stored);
	reader *r = openreader(d.path("cfg").c_str(), bufsize);
	// False ends the loop at the end of input and on a read error alike, so a failed read would
	// show only as missing lines.
	while (next_line(r, line))
		got.push_back(line);
	closereader(r);
	return got;
}

TEST(next_line, reads_every_line_whole)
{
	using v = std::vector<std::string>;
	const std::string longline(100000, 'p');
	// In "a\n\n" the second line feed ends an empty line, so two lines come back. Ctrl-Z ends the
	// input: y is still returned, z is not.
	const struct {
		std::string stored;
		v want;
	} cases[] = {
	    {"", v{}},
	    {"a\nb\n", v{"a", "b"}},
	    {"a\r\nb\r\n", v{"a", "b"}},
	    {"a\nlast", v{"a", "last"}},
	    {"a\n\n", v{"a", ""}},
	    {"\n", v{""}},
	    {" spaced  \n", v{" spaced  "}},
	    {"x\xffy\n\xff\n", v{"x\xffy", "\xff"}},
	    {"x\ny\x1az\n", v{"x", "y"}},
	    {longline + "\nshort\n", v{longline, "short"}},
	};

	for (size_t b : {size_t(1), size_t(3), BUFSIZE})
		for (const auto &c : cases)
			EXPECT_EQ(lines(c.stored, b), c.want) << "buffer " << b;
}

// The lines cfgnext gives, as "no:text" with a + where the first began
// with a byte-order mark.
std::vector<std::string>
cfglines(const std::string &stored, size_t bufsize)
{
	tmpdir d;
	std::vector<std::string> got;
	cfgpos pos;
	cfgline l;

	spit(d.path("cfg"), stored);
	reader *r = openreader(d.path("cfg").c_str(), bufsize);
	while (cfgnext(r, &pos, l))
		got.push_back(std::to_string(l.no) + (pos.bom ? "+" : "") + ":" + l.text);
	if (pos.form != cfgform::lines)
		got.push_back(pos.form == cfgform::utf16 ? "UTF-16" : "CR");
	closereader(r);
	return got;
}

// The mark is no part of the first line, wherever the reads cut it, nor
// is a mark cut short; a file of the whole mark alone is an empty
// configuration, as an empty file is, and a mark and a line feed an
// empty first line, as a line feed is. Only a mark at the very start
// counts. A first line of UTF-16, with its mark or every second byte a
// NUL, or a file of lines ended by carriage returns alone, gives no line.
TEST(cfgnext, takes_a_byte_order_mark_for_no_part_of_the_file)
{
	using v = std::vector<std::string>;
	const struct {
		std::string stored;
		v want;
	} cases[] = {
	    {"\xef\xbb\xbf", v{}},
	    {"\xef\xbb\xbf\x1a", v{}},
	    {"\xef\xbb\xbf\n", v{"1+:"}},
	    {"\xef\xbb\xbf\r\n", v{"1+:"}},
	    {"\xef\xbb\xbf" "ALL.TXT\nB", v{"1+:ALL.TXT", "2+:B"}},
	    {"\xef\xbb", v{"1+:"}},
	    {"\xef", v{"1+:"}},
	    {"\xef\xbb" "ALL.TXT\n", v{"1+:ALL.TXT"}},
	    {"\xef" "ALL.TXT\n", v{"1+:ALL.TXT"}},
	    {"\xef\xbf\xbf\n", v{"1+:\xbf\xbf"}},
	    {"\xbb\xbf\n", v{"1:\xbb\xbf"}},
	    {std::string("\xff\xfe" "A\0L\0\r\0\n\0", 10), v{"UTF-16"}},
	    {std::string("\xfe\xff\0A\0L\0\r\0\n", 10), v{"UTF-16"}},
	    {std::string("A\0L\0L\0\r\0\n\0B\0", 12), v{"UTF-16"}},
	    {std::string("\0A\0L\0L\0\n", 8), v{"UTF-16"}},
	    {std::string("A\0", 2), v{"UTF-16"}},
	    {std::string("\0\n", 2), v{"1:" + std::string(1, '\0')}},
	    {std::string("AB\0\n", 4), v{"1:AB" + std::string(1, '\0')}},
	    {"ALL.TXT\rBoard\rAREA1.BBS\r", v{"CR"}},
	    {"ALL.TXT\r", v{"CR"}},
	    {"\xef\xbb\xbf" "ALL.TXT\rBoard", v{"CR"}},
	    {"ALL.TXT\r\nBoard\rx", v{"1:ALL.TXT", "2:Boardx"}},
	    {"ALL.TXT", v{"1:ALL.TXT"}},
	    {"\n\xef\xbb\xbf", v{"1:", "2:\xef\xbb\xbf"}},
	    {"\xef\xbb\xbf\xef\xbb\xbf", v{"1+:\xef\xbb\xbf"}},
	};

	for (size_t b : {size_t(1), size_t(2), BUFSIZE})
		for (const auto &c : cases)
			EXPECT_EQ(cfglines(c.stored, b), c.want) << "buffer " << b << " '" << c.stored << "'";
}

TEST(oddname, says_what_a_first_configuration_gets_wrong)
{
	const char *const blank = "";
	const char *const win = "a Windows path? Here folders are separated by /, and there are no drive letters";
	// Remarks come in a fixed order: leading blank, trailing blank, path. A single space is both
	// first and last character, so it earns two.
	const struct {
		const char *name;
		bool dospaths;
		std::string want;
	} cases[] = {
	    {"", false, blank},
	    {"area1/FILES.BBS", false, blank},
	    {"a b", false, blank},
	    {" x", false, "begins with a space"},
	    {"x ", false, "ends with a space"},
	    {"\tx", false, "begins with a tab"},
	    {"x\t", false, "ends with a tab"},
	    {" x ", false, "begins with a space; ends with a space"},
	    {" ", false, "begins with a space; ends with a space"},
	    {"AREA1\\FILES.BBS", false, win},
	    {"C:/BBS/FILES.BBS", false, win},
	    {"c:FILES.BBS", false, win},
	    {"1:x", false, blank},
	    {":x", false, blank},
	    {"C", false, blank},
	    {"C:\\BBS\\FILES.BBS ", false, std::string("ends with a space; ") + win},
	    // Where such paths are the system's own, they are no slip.
	    {"C:\\BBS\\FILES.BBS", true, blank},
	    {"AREA1\\FILES.BBS ", true, "ends with a space"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(oddname(c.name, c.dospaths), c.want) << "'" << c.name << "' " << c.dospaths;
}

TEST(hint, tells_a_comment_sign_and_a_title_the_banner_cannot_show)
{
	const std::string cp437 = "the banner is code page 437: the title's letters beyond ASCII show as "
	    "other glyphs; write the title in ASCII or in code page 437";
	const std::string hash = "# is no comment here; lines beginning with / are";
	const struct {
		const char *text;
		cfgkind kind;
		std::string want;
	} cases[] = {
	    {"Caf\xc3\xa9 Nord", cfgkind::title, cp437},
	    {"\xe2\x98\x85 Board", cfgkind::title, cp437},		// three bytes
	    {"Board \xf0\x9f\x93\x81", cfgkind::title, cp437},	// four, at the end
	    {"Northside Board", cfgkind::title, ""},
	    // Code page 437's own letters are what the banner shows.
	    {"Caf\x82 Nord", cfgkind::title, ""},
	    {"\xc9\xcd\xcd\xbb", cfgkind::title, ""},
	    // No UTF-8: a sequence cut at the end, an overlong form.
	    {"Board \xc3", cfgkind::title, ""},
	    {"Board \xe2\x98", cfgkind::title, ""},
	    {"\xc0\xaf", cfgkind::title, ""},
	    {"Caf\xc3\xa9 Nord", cfgkind::listing, ""},
	    {"# lists", cfgkind::output, hash},
	    {"#", cfgkind::output, hash},
	    {" # lists", cfgkind::output, ""},
	    {"ALL#.TXT", cfgkind::output, ""},
	    {"# Board", cfgkind::title, ""},
	};

	for (const auto &c : cases)
		EXPECT_EQ(hint(cfgline{2, c.text, c.kind}), c.want) << "'" << c.text << "'";
}

TEST(titlelike, is_words_without_an_extension)
{
	const struct {
		const char *name;
		bool want;
	} cases[] = {
	    {"Northside Board", true},
	    {"The  Board\tBBS", true},
	    {"area 1/All Files", false},
	    {"ALLFILES.TXT", false},
	    {"All Files.TXT", false},
	    {"area 1/ALL", false},
	    {"Board", false},
	    {"Board ", false},
	    {" Board", false},
	    {"", false},
	    {"  ", false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(titlelike(c.name), c.want) << "'" << c.name << "'";
}

}	// namespace
