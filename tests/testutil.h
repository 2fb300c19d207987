// Helpers shared by the tests: unique temporary directories, whole-file
// reads and writes, child processes, the number of rounds of randomised
// tests.
#ifndef QUILLMTX_TESTUTIL_H
#define QUILLMTX_TESTUTIL_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "stream/reader.h"
#include "stream/writer.h"

// A fresh directory under `under`, or else $TMPDIR (or /tmp), removed with
// its contents when the object goes.
struct tmpdir {
	explicit tmpdir(const std::string &under = "");
	~tmpdir();
	std::string path(const std::string &name) const;
	std::string dir;
};

std::string slurp(const std::string &path);
// Runs of blanks (spaces, tabs, line ends) as one space: a text the
// docs wrap is found whole.
std::string onespace(const std::string &s);
void spit(const std::string &path, const std::string &data);
bool exists(const std::string &path);
// The names in a directory but . and .., sorted.
std::vector<std::string> listdir(const std::string &dir);

// A reader with its own buffers opened on `path`, null when it cannot
// be opened; closereader closes and frees it, with rclose's result.
reader *openreader(const char *path, size_t bufsize = BUFSIZE);
int closereader(reader *r);
// A writer of a new or emptied file `path` (0666 less the umask); null
// when it cannot be opened.
writer *wcreate(const char *path, size_t bufsize = BUFSIZE, const wtuning &tune = wtuning());
// Forks a child that runs `body`, which ends it (by exec or _exit); a
// body that returns ends it with status 127. The child starts with every
// signal's default disposition and none blocked (defaultsignals in
// confine.h), whatever the tests were started with. The child's pid, or
// -1.
pid_t spawn(const std::function<void()> &body);
// What a child that cannot be confined ends with, having said why on
// standard error.
const int unconfined = 126;
// As spawn, for a child that runs the program or its code: confined
// first (confine.h) to write in the directories in `writable` alone, the
// first of them its working directory. A file named there (one not yet
// made, say) stands for its directory; a device, for nothing.
pid_t spawnin(const std::vector<std::string> &writable, const std::function<void()> &body);
// A status from waitpid as a shell shows it: the exit status, or 128 and
// the number of the signal that killed the child.
int exitcode(int status);
// Waits for the child `pid`: its exitcode(), or -1 if the wait fails.
int waitexit(pid_t pid);
// Waits until `seen` holds or the child `pid` has ended, however long
// that takes (a loaded machine is slow, not wrong); whether `seen` held.
// Once ended, the child is still there to be waited for.
bool waituntil(pid_t pid, const std::function<bool()> &seen);
// Why no child can be kept to a directory here (confine.h), "" when one
// can: a plain chroot gives an ordinary user no namespace, and no other
// uid to take. Tried once, in a child of its own, on a directory of its
// own. A test that runs the program or its code in a child is skipped
// then, with this reason: unconfined, a faulty build could write
// anywhere the user may.
const std::string &unconfinable();
#define SKIP_UNLESS_CONFINABLE()                                                   \
	do {                                                                       \
		if (!unconfinable().empty())                                       \
			GTEST_SKIP() << "the run cannot be confined here: " << unconfinable(); \
	} while (0)
// Whether the folder's files live in memory alone (tmpfs, ramfs).
bool inmemory(const std::string &dir);
// Whether /proc is mounted (a plain chroot may have none): what a test
// reads there, a process's descriptors or threads, is nowhere without.
bool procmounted();
#define SKIP_UNLESS_PROC()                                                         \
	do {                                                                       \
		if (!procmounted())                                                \
			GTEST_SKIP() << "needs /proc, which is not mounted here";  \
	} while (0)

// `full` divided by QUILLMTX_TEST_ROUNDS_DIVISOR when that is set, at
// least 1: under an emulator the randomised tests run fewer rounds.
int rounds(int full);

#endif
