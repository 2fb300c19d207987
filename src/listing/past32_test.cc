// Offsets, sizes and times past what 32 bits hold: a 32-bit build that
// lacks 64-bit file offsets refuses a listing past 2 GiB and cannot seek
// in a combined listing that large, and one with a 32-bit clock shows
// 1901 after January 2038. Holes keep the files small on disk.
#include "listing/listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes `data` at `at` in a new file, with a hole before it. The test
// is built as the program is, so without 64-bit offsets the write would
// land short of 4 GiB: the size shows where it went.
void
sparse(const std::string &path, int64_t at, const std::string &data)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

	ASSERT_GE(fd, 0);
	ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(at)),
	          static_cast<ssize_t>(data.size()));
	ASSERT_EQ(static_cast<int64_t>(lseek(fd, 0, SEEK_END)), at + static_cast<int64_t>(data.size()));
	ASSERT_EQ(close(fd), 0);
}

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

// Copying the whole hole would take minutes under an emulator, so the copy
// starts from a seek past 4 GiB.
TEST(past32, listing_past_4_gib_opens_and_copies)
{
	tmpdir d;
	std::string big = d.path("big.lst"), out = d.path("out");
	sparse(big, far, biglisting());

	fp2 = topen(big.c_str());
	ASSERT_NE(fp2, nullptr) << "a listing past 4 GiB was refused";
	EXPECT_EQ(tgetc(fp2), 0) << "the hole reads as zeros";
	ASSERT_EQ(tseek(fp2, far, 0), 0);
	fp1 = tcreate(out.c_str());
	total_files = total_bytes = 0;
	conv();
	EXPECT_FALSE(terror(fp2));
	tclose(fp2);
	EXPECT_EQ(tclose(fp1), 0);
	EXPECT_EQ(total_files, 5);
	EXPECT_EQ(total_bytes, INT64_C(4999999995));
	EXPECT_EQ(slurp(out), biglisting() + ends);
}

// The banner's totals are written by seeking back to the start and then
// to the end of the combined listing, which here lies past 4 GiB.
TEST(past32, combined_listing_past_4_gib_gets_its_totals)
{
	tmpdir d;
	std::string in = d.path("in"), out = d.path("out");
	struct stat st;
	spit(in, biglisting());

	fp1 = tcreate(out.c_str());
	header("Disc area");
	// A hole stands for the listings copied before this one.
	ASSERT_EQ(tseek(fp1, far, 0), 0);
	fp2 = topen(in.c_str());
	total_files = total_bytes = 0;
	conv();
	tclose(fp2);
	totals();
	EXPECT_FALSE(terror(fp1));
	ASSERT_EQ(tclose(fp1), 0);

	ASSERT_EQ(stat(out.c_str(), &st), 0);
	EXPECT_EQ(static_cast<int64_t>(st.st_size), far + static_cast<int64_t>(biglisting().size() + ends.size()));
	EXPECT_EQ(readat(out, 348, 45), "Total Bytes: 4,999,999,995     Total Files: 5");
	EXPECT_EQ(readat(out, far, biglisting().size() + ends.size() + 1), biglisting() + ends);
}

TEST(past32, banner_clock_runs_past_2038)
{
	tmpdir d;
	setenv("TZ", "UTC", 1);
	setclock(INT64_C(4102491906));	// Fri Jan  1 13:05:06 2100 UTC
	fp1 = tcreate(d.path("out").c_str());
	header("x");
	tclose(fp1);
	unsetenv("TZ");
	EXPECT_EQ(slurp(d.path("out")).substr(328, 16), "Fri Jan 01 13:05");
}

}	// namespace
