/*
 * Gives the tests their scratch directories, whole-file input and output, child processes and
 * stream openers. A tmpdir owns its directory from constructor to destructor. Children start in
 * spawn; spawnin adds confinement inside the child before the body runs, and unconfinable tries
 * the same confinement once and keeps the answer for the whole process. The parent collects a
 * child through waitexit, while waituntil only watches and leaves the status to be collected.
 */
#include "testutil.h"

#include "confine.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

tmpdir::tmpdir(const std::string &under)
{
	const char *t = getenv("TMPDIR");
	// An empty TMPDIR counts as unset, and a nonempty argument wins over both.
	std::string tmpl = (!under.empty() ? under : t != nullptr && *t != '\0' ? t : "/tmp") +
	                   "/quillmtx.XXXXXX";

	// mkdtemp replaces the X's in place, so it needs the string's own writable buffer; tmpl then
	// holds the real name.
	if (mkdtemp(&tmpl[0]) == nullptr)
		throw std::runtime_error("mkdtemp");
	dir = tmpl;
}

// A fixture may leave a folder it made read-only: opened again first,
// or a run without root could not empty it, and /tmp would keep it.
static int
openone(const char *path, const struct stat *st, int kind, struct FTW *)
{
	// The old permission bits stay and the owner's three are added: 0555 becomes 0755.
	if (kind == FTW_D || kind == FTW_DNR)
		(void)chmod(path, (st->st_mode & 07777) | S_IRWXU);
	return 0;
}

// Each one that can go, whatever another could not.
static int
rmone(const char *path, const struct stat *, int, struct FTW *)
{
	(void)remove(path);
	// A nonzero return would stop nftw, leaving the rest of the tree in place.
	return 0;
}

tmpdir::~tmpdir()
{
	// Never past a file system mounted inside it (a test's tmpfs left
	// mounted), and never through a link.
	(void)nftw(dir.c_str(), openone, 16, FTW_PHYS | FTW_MOUNT);
	(void)nftw(dir.c_str(), rmone, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::string
tmpdir::path(const std::string &name) const
{
	return dir + "/" + name;
}

// Runs of blanks as one space, so that a text wrapped in the docs is
// found whole.
std::string
onespace(const std::string &s)
{
	std::string t;

	for (char c : s) {
		bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
		// A leading run is dropped, but a trailing one leaves a space: " a \n b " gives "a b ".
		if (blank && (t.empty() || t.back() == ' '))
			continue;
		t += blank ? ' ' : c;
	}
	return t;
}

std::string
slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);

	// A file that cannot be opened reads as "", the same as an empty one.
	return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void
spit(const std::string &path, const std::string &data)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);

	f.write(data.data(), static_cast<std::streamsize>(data.size()));
	if (!f)
		throw std::runtime_error("write " + path);
}

bool
exists(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0;
}

std::vector<std::string>
listdir(const std::string &dir)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	struct dirent *e;

	// A directory that cannot be opened gives the same empty list as an empty one.
	if (d == nullptr)
		return names;
	while ((e = readdir(d)) != nullptr)
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			names.push_back(e->d_name);
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

pid_t
spawn(const std::function<void()> &body)
{
	pid_t pid = fork();

	if (pid == 0) {
		defaultsignals();
		body();
		// _exit skips the exit handlers and stdio buffers copied from the parent, whose pending
		// output would otherwise appear twice.
		_exit(127);
	}
	return pid;
}

pid_t
spawnin(const std::vector<std::string> &writable, const std::function<void()> &body)
{
	std::vector<std::string> dirs;

	for (const auto &w : writable) {
		struct stat st;
		std::string d = w;
		if (d.empty())
			continue;
		// A device (/dev/full) is written whatever the mounts.
		bool there = stat(d.c_str(), &st) == 0;
		if (there && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !dirs.empty())
			continue;
		// "out/x.txt" gives "out", and a bare "x.txt" gives ".".
		if (!there || !S_ISDIR(st.st_mode))
			d = d.find('/') == std::string::npos ? "." : d.substr(0, d.rfind('/'));
		// Resolved, two spellings of one directory compare equal below and are listed once.
		char *real = realpath(d.c_str(), nullptr);
		if (real != nullptr) {
			d = real;
			free(real);
		}
		if (std::find(dirs.begin(), dirs.end(), d) == dirs.end())
			dirs.push_back(d);
	}
	return spawn([&] {
		// An empty string from confine means success; anything else is the reason it failed.
		std::string why = dirs.empty() ? "nowhere to run" : confine(dirs[0], dirs);
		if (!why.empty()) {
			why = "the run cannot be confined: " + why + "\n";
			(void)!write(2, why.data(), why.size());
			_exit(unconfined);
		}
		body();
	});
}

const std::string &
unconfinable()
{
	static const std::string why = [] {
		tmpdir d;
		int fds[2];
		if (pipe(fds) != 0)
			return std::string("pipe: ") + strerror(errno);
		pid_t pid = spawn([&] {
			(void)close(fds[0]);
			std::string w = confine(d.dir, {d.dir});
			(void)!write(fds[1], w.data(), w.size());
			_exit(0);
		});
		(void)close(fds[1]);
		std::string text;
		char buf[512];
		ssize_t n;
		// Ends only when no write end is open, hence the parent's close of its own copy above.
		while ((n = read(fds[0], buf, sizeof buf)) > 0)
			text.append(buf, static_cast<size_t>(n));
		(void)close(fds[0]);
		// waitexit comes first in the test so that the child is reaped even when it sent a reason.
		if (waitexit(pid) != 0 && text.empty())
			text = "the child that tried it failed";
		return text;
	}();
	return why;
}

bool
inmemory(const std::string &dir)
{
	struct statfs fs;

	return statfs(dir.c_str(), &fs) == 0 &&
	       (static_cast<unsigned long>(fs.f_type) == 0x01021994UL || static_cast<unsigned long>(fs.f_type) == 0x858458f6UL);
}

bool
procmounted()
{
	struct statfs fs;

	// 0x9fa0: PROC_SUPER_MAGIC; anything else there (a tmpfs, nothing)
	// has no processes in it.
	return statfs("/proc", &fs) == 0 && fs.f_type == 0x9fa0;
}

int
exitcode(int status)
{
	// A child killed by signal 9 gives 137.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int
waitexit(pid_t pid)
{
	int status;

	// A failed spawn's -1 must not reach waitpid, which would take it as any child.
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return exitcode(status);
}

bool
waituntil(pid_t pid, const std::function<bool()> &seen)
{
	siginfo_t si;

	for (;;) {
		if (seen())
			return true;
		// With WNOHANG, waitid also succeeds while the child still runs; a pid left at 0 tells
		// that case apart. After the child's end, seen is asked once more, as it may have come
		// true since the last look.
		si.si_pid = 0;
		// WNOWAIT: the caller still waits for its status.
		if (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0 ||
		    si.si_pid == pid)
			return seen();
		(void)usleep(200);
	}
}

int
rounds(int full)
{
	const char *s = getenv("QUILLMTX_TEST_ROUNDS_DIVISOR");
	long d = s != nullptr ? strtol(s, nullptr, 10) : 1;

	if (d <= 1)
		return full;
	// With a divisor of 30, 100 rounds become 3, and 10 become 1 rather than 0.
	return full / d > 0 ? static_cast<int>(full / d) : 1;
}

reader *
openreader(const char *path, size_t bufsize)
{
	reader *r = rnew(bufsize);

	if (r != nullptr && !ropen(r, path)) {
		rfree(r);
		r = nullptr;
	}
	return r;
}

int
closereader(reader *r)
{
	int rc = rclose(r);

	rfree(r);
	return rc;
}

writer *
wcreate(const char *path, size_t bufsize, const wtuning &tune)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);

	return fd != -1 ? wattach(fd, bufsize, tune) : nullptr;
}
