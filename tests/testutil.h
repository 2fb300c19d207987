// Helpers shared by the tests: unique temporary directories, whole-file
// reads and writes, the number of rounds of randomised tests.
#ifndef QUILLMTX_TESTUTIL_H
#define QUILLMTX_TESTUTIL_H

#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with its contents
// when the object goes.
struct tmpdir {
	tmpdir();
	~tmpdir();
	std::string path(const std::string &name) const;
	std::string dir;
};

std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &data);
bool exists(const std::string &path);
// The names in a directory but . and .., sorted.
std::vector<std::string> listdir(const std::string &dir);

// `full` divided by QUILLMTX_TEST_ROUNDS_DIVISOR when that is set, at
// least 1: under an emulator the randomised tests run fewer rounds.
int rounds(int full);

#endif
