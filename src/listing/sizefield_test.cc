#include "listing/sizefield.h"

#include <gtest/gtest.h>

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
	unsigned char f[16];

	for (const auto &c : cases) {
		memset(f, 'z', sizeof f);
		memcpy(f, c.field, 9);
		EXPECT_EQ(joindigits(f, 9), c.size) << c.field;
	}
}

// Fields of every width and mixture, against the digit-by-digit form.
TEST(sizefield, one_step_read_agrees_with_digit_by_digit)
{
	static const unsigned char pick[] = {'0', '5', '9', ' ', ',', '/', ':', 'a', 0xff, 0};
	std::mt19937 rng(7);
	unsigned char f[16];

	for (int round = 0; round < 20000; round++) {
		size_t w = rng() % 10;
		for (auto &c : f)
			c = rng() % 2 ? static_cast<unsigned char>('0' + rng() % 10) : pick[rng() % sizeof pick];
		ASSERT_EQ(joindigits(f, w), joindigits_bytes(f, w)) << "round " << round;
	}
}

}	// namespace
