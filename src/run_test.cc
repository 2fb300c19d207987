/*
 * Holds next_line to one result whatever the reader's buffer size: each stored text goes through a
 * temporary file and comes back as a list of lines.
 */
#include "run.h"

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
	while (next_line(r, line))
		got.push_back(line);
	closereader(r);
	return got;
}

TEST(next_line, reads_every_line_whole)
{
	using v = std::vector<std::string>;
	const std::string longline(100000, 'p');
	// Line ends are dropped, an unended last line still counts, and byte 0x1a ends the input:
	// "x\ny\x1az\n" gives x and y, without z.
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

	// A one-byte buffer parts a carriage return from its line feed.
	for (size_t b : {size_t(1), size_t(3), BUFSIZE})
		for (const auto &c : cases)
			EXPECT_EQ(lines(c.stored, b), c.want) << "buffer " << b;
}

}	// namespace
