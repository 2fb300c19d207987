#include "platform/posix/foldercase.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

std::string
other(const tmpdir &d, const std::string &name)
{
	std::string found;

	return foldercase(d.dir, name, &found) ? found : "(none)";
}

TEST(foldercase, finds_the_name_in_other_capitals)
{
	tmpdir d;

	spit(d.path("FILES.BBS"), "");
	spit(d.path("Area.Lst"), "");
	spit(d.path("x"), "");
	foldercase_budget(16u << 20);
	EXPECT_EQ(other(d, "files.bbs"), "FILES.BBS");
	EXPECT_EQ(other(d, "AREA.LST"), "Area.Lst");
	EXPECT_EQ(other(d, "X"), "x");
	EXPECT_EQ(other(d, "files.bb"), "(none)");
	EXPECT_EQ(other(d, "files.bbs2"), "(none)");
	EXPECT_EQ(other(d, "f\xc3\x8cles.bbs"), "(none)");
	std::string found;
	EXPECT_FALSE(foldercase(d.path("gone"), "x", &found));
}

// A folder is read once in a run while it fits the budget: a file made
// after the first question is not seen. One the budget cannot keep is
// read again at every question; the folder asked longest ago goes first.
TEST(foldercase, reads_each_folder_once_within_its_budget)
{
	tmpdir a, b;

	spit(a.path("ONE.BBS"), "");
	spit(b.path("ONE.BBS"), "");
	foldercase_budget(16u << 20);
	EXPECT_EQ(other(a, "one.bbs"), "ONE.BBS");
	spit(a.path("TWO.BBS"), "");
	EXPECT_EQ(other(a, "two.bbs"), "(none)") << "read again";

	foldercase_budget(0);
	EXPECT_EQ(other(a, "two.bbs"), "TWO.BBS") << "kept past its budget";
	spit(a.path("THREE.BBS"), "");
	EXPECT_EQ(other(a, "three.bbs"), "THREE.BBS") << "kept past its budget";

	// Room for one of the two folders of 20 names (about 1,400 bytes
	// each): the one asked last is kept, the other read again.
	for (int i = 0; i < 20; i++) {
		spit(a.path("A" + std::to_string(i) + ".BBS"), "");
		spit(b.path("B" + std::to_string(i) + ".BBS"), "");
	}
	foldercase_budget(16u << 20);
	EXPECT_EQ(other(a, "a1.bbs"), "A1.BBS");
	EXPECT_EQ(other(b, "b1.bbs"), "B1.BBS");
	foldercase_budget(2000);
	spit(a.path("FOUR.BBS"), "");
	spit(b.path("FOUR.BBS"), "");
	EXPECT_EQ(other(b, "four.bbs"), "(none)") << "the folder asked last was put out";
	EXPECT_EQ(other(a, "four.bbs"), "FOUR.BBS") << "the folder asked first was kept";
	EXPECT_EQ(other(b, "four.bbs"), "FOUR.BBS") << "two folders kept past the budget";

	// Room for two of three: the one asked longest ago goes.
	tmpdir c;
	for (int i = 0; i < 20; i++)
		spit(c.path("C" + std::to_string(i) + ".BBS"), "");
	foldercase_budget(0);
	foldercase_budget(3500);
	EXPECT_EQ(other(a, "a1.bbs"), "A1.BBS");
	EXPECT_EQ(other(b, "b1.bbs"), "B1.BBS");
	EXPECT_EQ(other(a, "a2.bbs"), "A2.BBS");
	EXPECT_EQ(other(c, "c1.bbs"), "C1.BBS");
	spit(a.path("FIVE.BBS"), "");
	spit(b.path("FIVE.BBS"), "");
	EXPECT_EQ(other(a, "five.bbs"), "(none)") << "the folder asked again was not kept";
	EXPECT_EQ(other(b, "five.bbs"), "FIVE.BBS") << "the folder asked longest ago was not put out";
	foldercase_budget(16u << 20);
}

}	// namespace
