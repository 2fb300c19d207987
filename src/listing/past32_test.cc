// Offsets, sizes and times past what 32 bits hold: a 32-bit build that
// lacks 64-bit file offsets refuses a listing past 2 GiB and cannot seek
// in a combined listing that large, and one with a 32-bit clock shows
// 1901 after January 2038. Holes keep the files small on disk.
#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "testutil.h"

namespace {

const int64_t far = (INT64_C(4) << 30) + 12345;	// past 4 GiB

// A listing as BBS software writes it, whose five sizes add up past 2^32.
std::string
biglisting()
{
	std::string s = "Files of the disc area\r\n";
	for (int i = 0; i < 5; i++)
		s += "DISC" + std::to_string(i) + ".ISO    999999999  a disc image\r\n";
	return s;
}

const std::string ends = "\r\n\r\n\r\n\r\n";

std::string
readat(const std::string &path, int64_t at, size_t n)
{
	std::string s(n, '\0');
	int fd = open(path.c_str(), O_RDONLY);
	ssize_t r = fd < 0 ? -1 : pread(fd, &s[0], n, static_cast<off_t>(at));

	if (fd >= 0)
		close(fd);
	s.resize(r > 0 ? static_cast<size_t>(r) : 0);
	return s;
}

// Reading the whole hole would take minutes under an emulator, so the
// listing's text stands at its start and the hole after it: a build
// without 64-bit offsets already refuses to open it.
TEST(past32, listing_past_4_gib_opens_and_reads)
{
	tmpdir d;
	std::string big = d.path("big.lst");
	spit(big, biglisting());
	ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(far)), 0);

	reader *r = openreader(big.c_str());
	const unsigned char *p;
	ASSERT_NE(r, nullptr) << "a listing past 4 GiB was refused";
	std::string text = biglisting();
	text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
	std::string got;
	size_t n;
	while (got.size() < text.size() && (n = rread(r, &p)) > 0)
		got.append(reinterpret_cast<const char *>(p), n);
	ASSERT_GE(got.size(), text.size());
	EXPECT_EQ(got.substr(0, text.size()), text);
	EXPECT_FALSE(rerror(r));
	closereader(r);
}

// The banner's totals are written by seeking back to the start and then
// to the end of the combined listing, which here lies past 4 GiB.
TEST(past32, combined_listing_past_4_gib_gets_its_totals)
{
	tmpdir d;
	std::string in = d.path("in"), out = d.path("out");
	struct stat st;
	std::tm when{};
	totals t;
	spit(in, biglisting());

	writer *w = wcreate(out.c_str());
	int64_t slot = write_banner(w, "Disc area", when);
	// A hole stands for the listings copied before this one.
	ASSERT_EQ(wseek(w, far, 0), 0);
	reader *r = openreader(in.c_str());
	append_listing(r, w, t);
	closereader(r);
	write_totals(w, slot, t);
	EXPECT_FALSE(werror(w));
	ASSERT_EQ(wclose(w), 0);

	EXPECT_EQ(t.bytes, INT64_C(4999999995));
	ASSERT_EQ(stat(out.c_str(), &st), 0);
	EXPECT_EQ(static_cast<int64_t>(st.st_size), far + static_cast<int64_t>(biglisting().size() + ends.size()));
	EXPECT_EQ(readat(out, 348, 45), "Total Bytes: 4,999,999,995     Total Files: 5");
	EXPECT_EQ(readat(out, far, biglisting().size() + ends.size() + 1), biglisting() + ends);
}

TEST(past32, clock_runs_past_2038)
{
	tmpdir d;
	std::tm tm{};
	setenv("TZ", "UTC", 1);
	ASSERT_TRUE(sys_localtime(INT64_C(4102491906), &tm));	// Fri Jan  1 13:05:06 2100 UTC
	unsetenv("TZ");
	writer *w = wcreate(d.path("out").c_str());
	write_banner(w, "x", tm);
	wclose(w);
	EXPECT_EQ(slurp(d.path("out")).substr(328, 16), "Fri Jan 01 13:05");
}

}	// namespace
