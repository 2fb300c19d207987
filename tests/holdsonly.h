// Whether a directory holds exactly the files a test names: what a run
// left beside them (a stray new file) and what it removed are both said.
// For the fault tests, where every run must leave no file behind.
#ifndef QUILLMTX_HOLDSONLY_H
#define QUILLMTX_HOLDSONLY_H

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "testutil.h"

// EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "quillmtx.cfg"})) << where;
inline ::testing::AssertionResult
holdsonly(const std::string &dir, std::vector<std::string> names)
{
	std::vector<std::string> there = listdir(dir), extra, missing;

	std::sort(names.begin(), names.end());
	std::set_difference(there.begin(), there.end(), names.begin(), names.end(), std::back_inserter(extra));
	std::set_difference(names.begin(), names.end(), there.begin(), there.end(), std::back_inserter(missing));
	if (extra.empty() && missing.empty())
		return ::testing::AssertionSuccess();
	::testing::AssertionResult r = ::testing::AssertionFailure();
	r << dir << ":";
	for (const auto &n : extra)
		r << " left " << n;
	for (const auto &n : missing)
		r << " missing " << n;
	return r;
}

#endif
