#include "platform/file.h"
#include "platform/shared.h"
#include "platform/posix/foldercase.h"
#include "platform/posix/syscalls.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <ctime>
#include <unistd.h>

// Listings and the combined listing pass 2 GiB: a 32-bit system needs
// _FILE_OFFSET_BITS=64 (the build sets it), or fstat fails on them and
// seeks stop short.
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed");

// Opened for writing non-blocking, so that a FIFO without a reader cannot
// hang the run; the flag is cleared again once the file is open, since
// the writes must not be cut short. (Reading keeps the flag: see
// sys_openr.)
static int
openblock(const char *path, int flags)
{
	int fd, fl;

	do
		fd = os.open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
	while (fd == -1 && errno == EINTR);
	if (fd == -1)
		return -1;
	if ((fl = os.fcntl(fd, F_GETFL, 0)) == -1 || os.fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
		(void)os.close(fd);
		return -1;
	}
	return fd;
}

static void fromstat(const struct stat &s, sys_stat *st);

int
sys_openr(const char *path, sys_stat *st)
{
	struct stat s;
	int fd;

	do
		fd = os.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
	while (fd == -1 && errno == EINTR);
	if (fd == -1)
		return -1;
	if (os.fstat(fd, &s) != 0) {
		(void)os.close(fd);
		return -1;
	}
	fromstat(s, st);
	// The flag that kept a FIFO from blocking the open means nothing to
	// a regular file, the only kind that is read; it is left, which
	// spares two calls for every listing.
	return fd;
}

int
sys_openw(const char *path)
{
	// O_CREAT, as a shell's > opens: with fs.protected_regular or
	// fs.protected_fifos, another user's file in a sticky directory is
	// refused to an open that could create it, and the run obeys that
	// rule rather than writing a file planted for it.
	return openblock(path, O_WRONLY | O_CREAT);
}

int
sys_opentmp(const char *dir, unsigned mode)
{
#ifdef O_TMPFILE
	int fd;

	do
		fd = os.open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
	while (fd == -1 && errno == EINTR);
	return fd;
#else
	(void)dir;
	(void)mode;
	errno = EOPNOTSUPP;
	return -1;
#endif
}

static void
fromstat(const struct stat &s, sys_stat *st)
{
	st->regular = S_ISREG(s.st_mode);
	st->dir = S_ISDIR(s.st_mode);
	st->device = S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode);
	st->dev = static_cast<uint64_t>(s.st_dev);
	st->ino = static_cast<uint64_t>(s.st_ino);
	st->nlink = static_cast<uint64_t>(s.st_nlink);
	st->size = S_ISREG(s.st_mode) ? static_cast<uint64_t>(s.st_size) : 0;
	st->mode = static_cast<unsigned>(s.st_mode & 07777);
	st->uid = static_cast<int64_t>(s.st_uid);
	st->gid = static_cast<int64_t>(s.st_gid);
}

bool
sys_statfd(int fd, sys_stat *st)
{
	struct stat s;

	if (os.fstat(fd, &s) != 0)
		return false;
	fromstat(s, st);
	return true;
}

bool
sys_statpath(const char *path, sys_stat *st)
{
	struct stat s;

	if (os.stat(path, &s) != 0)
		return false;
	fromstat(s, st);
	return true;
}

// The path that `path` names once the links on the way are followed as the
// kernel's own walk follows them, or refuses to: the kernel opens the file
// (only to point at it, so a FIFO or a device is not opened) and says
// where it is. A link the kernel will not follow (fs.protected_symlinks),
// or one in a loop, fails here as the open of the file itself would.
// A link to a file that does not exist yet names the file it would
// create, which is found by reading the links that remain.
static char *
textual(const char *path)
{
	std::string at = path;
	struct stat s;
	char buf[PATH_MAX];
	ssize_t n;

	for (int hops = 0;; hops++) {
		if (os.lstat(at.c_str(), &s) != 0 || !S_ISLNK(s.st_mode))
			break;
		if (hops == 40) {
			errno = ELOOP;
			return nullptr;
		}
		if ((n = os.readlink(at.c_str(), buf, sizeof buf)) <= 0 ||
		    static_cast<size_t>(n) >= sizeof buf)
			break;
		std::string link(buf, static_cast<size_t>(n));
		size_t slash = at.rfind('/');
		// A relative link counts from the directory that holds it.
		at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
		// Each link met is one the kernel must be willing to follow.
		int fd = os.open(at.c_str(), O_PATH | O_CLOEXEC, 0);
		if (fd != -1) {
			(void)os.close(fd);
			return sys_resolvelinks(at.c_str());
		}
		if (errno != ENOENT)
			return nullptr;
	}
	return strdup(at.c_str());
}

char *
sys_resolvelinks(const char *path)
{
	char proc[32], buf[PATH_MAX];
	struct stat s;
	ssize_t n;
	int fd;

	if ((fd = os.open(path, O_PATH | O_CLOEXEC, 0)) == -1)
		return errno == ENOENT ? textual(path) : nullptr;
	// Not a link at all: the path stays as it was given.
	if (os.lstat(path, &s) == 0 && !S_ISLNK(s.st_mode)) {
		(void)os.close(fd);
		return strdup(path);
	}
	(void)snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
	n = os.readlink(proc, buf, sizeof buf);
	(void)os.close(fd);
	if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/')
		return strndup(buf, static_cast<size_t>(n));
	// Without /proc, the links are read one by one: the kernel has
	// already said it follows them.
	return textual(path);
}

int
sys_lock(int fd, int seconds)
{
	const struct timespec step = {0, 20 * 1000 * 1000};
	long tries = seconds * 50L;

	for (;;) {
		if (os.flock(fd, LOCK_EX | LOCK_NB) == 0)
			return 0;
		if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP)
			return 0;
		if (errno != EWOULDBLOCK && errno != EINTR)
			return -1;
		if (tries-- <= 0) {
			errno = EWOULDBLOCK;
			return -1;
		}
		(void)nanosleep(&step, nullptr);
	}
}

char *
sys_cwd()
{
	return os.getcwd(nullptr, 0);
}

// Joins a folder and a name in it; "" is the current directory.
static std::string
within(const std::string &dir, const std::string &name)
{
	if (dir.empty())
		return name;
	return dir == "/" ? dir + name : dir + "/" + name;
}

char *
sys_othercase(const char *path)
{
	std::string at = path[0] == '/' ? "/" : "", rest = path, part;
	bool changed = false;
	struct stat s;

	while (!rest.empty()) {
		size_t slash = rest.find('/');
		part = rest.substr(0, slash);
		rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
		if (part.empty() || part == "." || part == "..") {
			at = within(at, part);
			continue;
		}
		if (os.lstat(within(at, part).c_str(), &s) == 0) {
			at = within(at, part);
			continue;
		}
		if (errno != ENOENT)
			return nullptr;
		// Thousands of missing names in one folder ask it again
		// and again: it is read once, for all of them.
		std::string found;
		if (!foldercase(at, part, &found))
			return nullptr;
		at = within(at, found);
		changed = true;
	}
	return changed ? strdup(at.c_str()) : nullptr;
}

bool
sys_tworeadings(const char *path)
{
	// A name is its bytes here.
	(void)path;
	return false;
}

int64_t
sys_freespace(int fd)
{
	struct statvfs v;

	if (os.fstatvfs(fd, &v) != 0)
		return -1;
	return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

int
sys_truncate(int fd)
{
	return os.ftruncate(fd, 0);
}

long
sys_read(int fd, void *buf, size_t n)
{
	ssize_t r;

	do
		r = os.read(fd, buf, n);
	while (r == -1 && errno == EINTR);
	return r;
}

// One write call, retried while a signal interrupts it.
static long
writesome(int fd, const void *buf, size_t n)
{
	ssize_t r;

	do
		r = os.write(fd, buf, n);
	while (r == -1 && errno == EINTR);
	return r;
}

int
sys_write(int fd, const void *buf, size_t n)
{
	return writeall(fd, buf, n, writesome);
}

int64_t
sys_seek(int fd, int64_t off, int whence)
{
	return os.lseek(fd, static_cast<off_t>(off), whence);
}

int
sys_close(int fd)
{
	return os.close(fd);
}

int
sys_writeback(int fd, int64_t off, int64_t n)
{
#if defined(__linux__)
	return os.sync_file_range(fd, static_cast<off_t>(off), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
#else
	(void)fd;
	(void)off;
	(void)n;
	return 0;
#endif
}

int
sys_syncdata(int fd)
{
	int r;

	do
		r = os.fdatasync(fd);
	while (r == -1 && errno == EINTR);
	return r;
}

bool
sys_inmemory(int fd)
{
#if defined(__linux__)
	struct statfs fs;

	if (os.fstatfs(fd, &fs) != 0)
		return false;
	return static_cast<unsigned long>(fs.f_type) == 0x01021994UL	// tmpfs
	    || static_cast<unsigned long>(fs.f_type) == 0x858458f6UL;	// ramfs
#else
	(void)fd;
	return false;
#endif
}

int
sys_cpus()
{
#if defined(__linux__)
	cpu_set_t set;

	if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
		return CPU_COUNT(&set);
#endif
	long n = sysconf(_SC_NPROCESSORS_ONLN);

	return n > 0 && n < INT_MAX ? static_cast<int>(n) : 1;
}

int
sys_stdout()
{
	return 1;
}

int
sys_stderr()
{
	return os.fcntl(2, F_GETFD, 0) != -1 ? 2 : -1;
}

bool
sys_dospaths()
{
	return false;
}

bool
sys_entropy(unsigned char *buf, size_t n)
{
	return os.getentropy(buf, n) == 0;
}
