#include "listing/listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

const int64_t apr9_2039 = 702851985;	// Thu Apr  9 20:39:45 1992 UTC
const int64_t apr9_0905 = 702810300;	// Thu Apr  9 09:05:00 1992 UTC

const std::string DB = "\xdb\xdb";
const std::string CRLF = "\r\n";

std::string
rep(char c, size_t n)
{
	return std::string(n, c);
}

// The banner as its rows read, built up independently of how write_banner()
// writes and patches it.
std::string
banner(const std::string &title, const std::string &time16)
{
	std::string t = title;
	if (t.size() < 39)
		t.resize(39, ' ');
	std::string inner = " " + DB + rep(' ', 74) + DB + CRLF;
	return " " + rep('\xdc', 78) + "\r" +
	       " " + DB + rep('\xdf', 74) + DB + CRLF +
	       " " + DB + rep(' ', 10) + "List of all files at:  " + t + "  " + DB + CRLF +
	       inner +
	       " " + DB + "  " + time16 + rep(' ', 56) + DB + CRLF +
	       inner +
	       " " + DB + rep(' ', 13) + "File list compiled by:   \xaf\xaf Quillomatix v 1.0 \xae\xae" +
	       rep(' ', 13) + DB + CRLF +
	       " " + DB + rep('\xdc', 74) + DB + CRLF +
	       " " + rep('\xdf', 78) + CRLF + CRLF + CRLF;
}

// Writes a banner for the time `when` as Greenwich has it, and the totals
// when `bytes` is not negative; returns the file.
std::string
make(const std::string &title, int64_t when, int64_t bytes = -1, int64_t files = 0)
{
	tmpdir d;
	time_t tt = static_cast<time_t>(when);
	std::tm tm{};
	gmtime_r(&tt, &tm);
	writer *out = wcreate(d.path("out").c_str());
	int64_t slot = write_banner(out, title.c_str(), tm);
	if (bytes >= 0) {
		totals t;
		t.bytes = bytes;
		t.files = files;
		write_totals(out, slot, t);
	}
	EXPECT_EQ(wclose(out), 0);
	return slurp(d.path("out"));
}

TEST(banner, is_framed_and_ends_at_byte_732)
{
	const std::string titles[] = {"Northside Board", "", std::string(39, 'T')};

	for (const auto &t : titles) {
		std::string got = make(t, apr9_2039);
		EXPECT_EQ(got.size(), 732u);
		EXPECT_EQ(got, banner(t, "Thu Apr 09 20:39"));
	}
	std::string got = make("x", apr9_2039);
	EXPECT_EQ(got[79], '\r');
	EXPECT_EQ(got[80], ' ');
	EXPECT_EQ(make("x", apr9_0905).substr(328, 16), "Thu Apr 09 09:05");
}

TEST(banner, long_title_widens_row_3_and_is_never_cut)
{
	for (size_t len : {40u, 50u, 200u}) {
		std::string t(len, 'L');
		t.back() = 'E';
		std::string got = make(t, apr9_2039);
		EXPECT_EQ(got.size(), 732 + len - 39);
		EXPECT_EQ(got, banner(t, "Thu Apr 09 20:39"));
	}
}

TEST(banner, time_has_english_names_in_every_month)
{
	static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
	    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	// The 9th of each month of 1992, 20:39:45.
	const int64_t day = 86400;
	const int yday9[] = {8, 39, 68, 99, 129, 160, 190, 221, 252, 282, 313, 343};

	for (int m = 0; m < 12; m++) {
		int64_t t = apr9_2039 + (yday9[m] - 99) * day;
		std::string shown = make("x", t).substr(328, 16);
		EXPECT_EQ(shown.substr(4, 12), std::string(names[m]) + " 09 20:39") << shown;
	}
	EXPECT_EQ(make("x", apr9_2039 + 2 * day).substr(328, 3), "Sat");
	EXPECT_EQ(make("x", apr9_2039 + 3 * day).substr(328, 3), "Sun");
}

TEST(group_digits, groups_in_threes)
{
	const struct {
		int64_t value;
		int width;
		const char *text;
	} cases[] = {
	    {0, 0, "0"},
	    {999, 0, "999"},
	    {1000, 0, "1,000"},
	    {1234567, 0, "1,234,567"},
	    {2147483647, 0, "2,147,483,647"},
	    {1234567, 14, "1,234,567       "},
	    {0, 14, "0             "},
	    {INT64_C(1000000000000), 0, "1,000,000,000,000"},
	    {INT64_MAX, 0, "9,223,372,036,854,775,807"},
	    {INT64_MAX, 30, "9,223,372,036,854,775,807           "},
	    {INT64_MIN, 0, "-9,223,372,036,854,775,808"},
	    {-1234, 8, "-1,234   "},
	};

	for (const auto &c : cases) {
		// Exactly the room the contract asks for, so that AddressSanitizer
		// sees any byte beyond it.
		std::vector<char> buf(static_cast<size_t>(GROUPED + c.width + 1));
		EXPECT_EQ(group_digits(buf.data(), c.value, c.width), static_cast<int>(strlen(c.text)));
		EXPECT_STREQ(buf.data(), c.text);
	}
}

// Row 5 between the frames: 74 characters from the byte after the left
// frame, the totals slot being the 23rd of them.
TEST(totals, stand_in_the_time_row_and_never_touch_the_frame)
{
	const std::string time = "  Thu Apr 09 20:39";
	const struct {
		int64_t bytes, files;
		size_t at;	// within the 74
		std::string text;
	} cases[] = {
	    {1234567, 123, 22, "Total Bytes: 1,234,567" + rep(' ', 8) + "Total Files: 123"},
	    {0, 0, 22, "Total Bytes: 0" + rep(' ', 14) + "Total Files: 0"},
	    {999, 5, 22, "Total Bytes: 999" + rep(' ', 12) + "Total Files: 5"},
	    {1000, 5, 22, "Total Bytes: 1,000" + rep(' ', 11) + "Total Files: 5"},
	    {INT64_C(5000000000), 12, 22, "Total Bytes: 5,000,000,000" + rep(' ', 5) + "Total Files: 12"},
	    {INT64_C(1000000000000), 100000, 22, "Total Bytes: 1,000,000,000,000  Total Files: 100,000"},
	    // Too long with its padding: the padding goes.
	    {2147483647, 100000000, 22, "Total Bytes: 2,147,483,647 Total Files: 100,000,000"},
	    // Still too long: it ends just before the right frame.
	    {2147483647, 2147483647, 21, "Total Bytes: 2,147,483,647 Total Files: 2,147,483,647"},
	    {INT64_C(1000000000000000000), INT64_C(1000000000000), 5,
	     "Total Bytes: 1,000,000,000,000,000,000 Total Files: 1,000,000,000,000"},
	    // Past all room (only near 2^63): cut at the right frame.
	    {INT64_MAX, INT64_MAX, 0,
	     "Total Bytes: 9,223,372,036,854,775,807 Total Files: 9,223,372,036,854,775,"},
	};
	for (size_t excess : {0u, 11u}) {
		std::string title(39 + excess, 'N');
		std::string plain = make(title, apr9_2039);
		size_t row5 = 323 + excess;
		for (const auto &c : cases) {
			std::string got = make(title, apr9_2039, c.bytes, c.files);
			std::string inner = time + rep(' ', 56);
			inner.replace(c.at, c.text.size(), c.text);
			ASSERT_EQ(inner.size(), 74u) << c.text;
			std::string want = plain;
			want.replace(row5 + 3, 74, inner);
			EXPECT_EQ(got, want) << c.text;
		}
	}
}

}	// namespace
