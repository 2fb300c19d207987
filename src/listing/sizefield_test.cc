#include "listing/sizefield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

TEST(sizefield, joins_the_digits_of_the_field)
{
	const struct {
		const char *field;
		int64_t size;
	} cases[] = {
	    {"   123456", 123456}, {"999999999", 999999999}, {"        0", 0}, {"         ", 0},
	    {"1,234,567", 1234567}, {"12 34    ", 1234}, {"  12.5 kb", 125}, {"000000001", 1},
	    {"/:09@`{ 5", 95},
	};
	unsigned char line[SIZEFIELD + 32];

	// A line that reaches past the field, with letters before and after.
	for (const auto &c : cases) {
		memset(line, 'z', sizeof line);
		memcpy(line + SIZEFIELD, c.field, 9);
		EXPECT_EQ(joinfield(line, SIZEFIELD + 12), c.size) << c.field;
	}
}

// Fields of every width and mixture, against the digit-by-digit form.
TEST(sizefield, one_step_read_agrees_with_digit_by_digit)
{
	static const unsigned char pick[] = {'0', '5', '9', ' ', ',', '/', ':', 'a', 0xff, 0};
	std::mt19937 rng(7);
	unsigned char line[SIZEFIELD + 32];
	const unsigned char *f = line + SIZEFIELD;

	// The line ends where the field of width w does.
	for (int round = 0; round < 20000; round++) {
		size_t w = rng() % 10;
		for (auto &c : line)
			c = rng() % 2 ? static_cast<unsigned char>('0' + rng() % 10) : pick[rng() % sizeof pick];
		ASSERT_EQ(joinfield(line, SIZEFIELD + w), joindigits_bytes(f, w)) << "round " << round;
	}
}

// The size of a whole line, read from its start, at every length from
// none to past the field and with digits anywhere: the same as the
// digits of the columns it reaches joined one by one.
TEST(sizefield, a_line_of_any_length_gives_the_size_of_the_columns_it_reaches)
{
	static const unsigned char pick[] = {'0', '5', '9', ' ', ',', '/', ':', 'a', '\n', 0xff, 0};
	std::mt19937 rng(22);
	unsigned char line[64];

	for (int round = 0; round < 50000; round++) {
		size_t len = rng() % 30;
		bool sized = rng() % 2;	// right-aligned digits, as entries have
		for (auto &c : line)
			c = rng() % 2 ? static_cast<unsigned char>('0' + rng() % 10) : pick[rng() % sizeof pick];
		if (sized)
			for (size_t i = 13; i < 22; i++)
				line[i] = i < 13 + rng() % 10 ? ' ' : static_cast<unsigned char>('0' + rng() % 10);
		size_t w = len > 13 ? std::min<size_t>(len - 13, 9) : 0;
		ASSERT_EQ(joinfield(line, len), joindigits_bytes(line + 13, w)) << "round " << round << " len " << len;
	}
}

}	// namespace
