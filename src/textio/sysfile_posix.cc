#include "textio/sysfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Listings and the combined listing pass 2 GiB: a 32-bit system needs
// _FILE_OFFSET_BITS=64 (the build sets it), or fstat fails on them and
// seeks stop short.
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed");

// Opened non-blocking so that a FIFO without a writer (or reader) cannot
// hang the run; the flag is cleared again once the file is open, and a
// descriptor that stays non-blocking is not used.
static int
openblock(const char *path, int flags)
{
	int fd, fl;

	do
		fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
	while (fd == -1 && errno == EINTR);
	if (fd == -1)
		return -1;
	if ((fl = fcntl(fd, F_GETFL)) == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
		(void)close(fd);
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
		fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	while (fd == -1 && errno == EINTR);
	if (fd == -1)
		return -1;
	if (fstat(fd, &s) != 0) {
		(void)close(fd);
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
	return openblock(path, O_WRONLY | O_CREAT);
}

static void
fromstat(const struct stat &s, sys_stat *st)
{
	st->regular = S_ISREG(s.st_mode);
	st->dev = static_cast<uint64_t>(s.st_dev);
	st->ino = static_cast<uint64_t>(s.st_ino);
	st->nlink = static_cast<uint64_t>(s.st_nlink);
	st->mode = static_cast<unsigned>(s.st_mode & 07777);
	st->uid = static_cast<int64_t>(s.st_uid);
	st->gid = static_cast<int64_t>(s.st_gid);
}

bool
sys_statfd(int fd, sys_stat *st)
{
	struct stat s;

	if (fstat(fd, &s) != 0)
		return false;
	fromstat(s, st);
	return true;
}

bool
sys_statpath(const char *path, sys_stat *st)
{
	struct stat s;

	if (stat(path, &s) != 0)
		return false;
	fromstat(s, st);
	return true;
}

char *
sys_target(const char *path)
{
	std::string at = path;
	struct stat s;
	char buf[PATH_MAX];
	ssize_t n;

	// As many links as the system itself follows; more is a loop,
	// which names no file to replace.
	for (int hops = 0;; hops++) {
		if (lstat(at.c_str(), &s) != 0 || !S_ISLNK(s.st_mode))
			break;
		if (hops == 40) {
			errno = ELOOP;
			return nullptr;
		}
		if ((n = readlink(at.c_str(), buf, sizeof buf)) <= 0 ||
		    static_cast<size_t>(n) >= sizeof buf)
			break;
		std::string link(buf, static_cast<size_t>(n));
		size_t slash = at.rfind('/');
		// A relative link counts from the directory that holds it.
		at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
	}
	return strdup(at.c_str());
}

bool
sys_writable(const char *path)
{
	return access(path, W_OK) == 0;
}

int
sys_truncate(int fd)
{
	return ftruncate(fd, 0);
}

long
sys_read(int fd, void *buf, size_t n)
{
	ssize_t r;

	do
		r = read(fd, buf, n);
	while (r == -1 && errno == EINTR);
	return r;
}

int
sys_write(int fd, const void *buf, size_t n)
{
	const char *p = static_cast<const char *>(buf);
	ssize_t r;

	while (n > 0) {
		r = write(fd, p, n);
		if (r == -1 && errno == EINTR)
			continue;
		if (r <= 0)
			return -1;
		p += r;
		n -= static_cast<size_t>(r);
	}
	return 0;
}

int64_t
sys_seek(int fd, int64_t off, int whence)
{
	int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;

	return lseek(fd, static_cast<off_t>(off), w);
}

int
sys_close(int fd)
{
	return close(fd);
}

// The new file's name, for the signal handler: set before the file is
// created, so that no moment exists when the file is there and its name
// is not; `armed` says whether it is there.
static char *newname;
static volatile sig_atomic_t armed;

// Signals are held while the name changes hands.
static void
hold(bool on, sigset_t *old)
{
	sigset_t set;

	if (on) {
		sigemptyset(&set);
		sigaddset(&set, SIGINT);
		sigaddset(&set, SIGTERM);
		sigaddset(&set, SIGHUP);
		(void)sigprocmask(SIG_BLOCK, &set, old);
	} else
		(void)sigprocmask(SIG_SETMASK, old, nullptr);
}

int
sys_newfile(const char *path)
{
	std::string tmpl = std::string(path) + ".XXXXXX";
	sigset_t old;
	int fd;

	size_t n = strlen(path);

	// A name that ends in a slash, or none at all, names no file that a
	// new one could replace.
	if (n == 0 || path[n - 1] == '/') {
		errno = EISDIR;
		return -1;
	}
	if (newname != nullptr) {
		errno = EBUSY;
		return -1;
	}
	if ((newname = strdup(tmpl.c_str())) == nullptr)
		return -1;
	hold(true, &old);
	fd = mkostemp(newname, O_CLOEXEC);
	armed = fd != -1;
	hold(false, &old);
	if (fd == -1) {
		free(newname);
		newname = nullptr;
	}
	return fd;
}

int
sys_setmeta(int fd, const sys_stat *like)
{
	mode_t mask;

	if (like == nullptr) {
		mask = umask(0);
		(void)umask(mask);
		return fchmod(fd, 0666 & ~mask);
	}
	// Only a privileged run may give the file away; the group may still
	// be one of the run's own. Neither is a failure.
	bool given = static_cast<int64_t>(geteuid()) == like->uid ||
	    fchown(fd, static_cast<uid_t>(like->uid), static_cast<gid_t>(like->gid)) == 0;
	if ((!given || static_cast<int64_t>(getegid()) != like->gid) &&
	    fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->gid)) != 0) {
		// Not a group of the run's: the file keeps the run's own. (A
		// (void) cast would not do: fortified headers insist.)
	}
	// After the owner: a change of owner may clear the set-id bits.
	return fchmod(fd, static_cast<mode_t>(like->mode));
}

// Forgets the new file's name once it is gone or in place.
static int
forget(int r)
{
	sigset_t old;

	hold(true, &old);
	armed = 0;
	free(newname);
	newname = nullptr;
	hold(false, &old);
	return r;
}

int
sys_putinplace(const char *path)
{
	if (newname == nullptr)
		return -1;
	if (rename(newname, path) != 0)
		return -1;
	return forget(0);
}

int
sys_dropnew()
{
	if (newname == nullptr)
		return 0;
	return forget(unlink(newname) == 0 || errno == ENOENT ? 0 : -1);
}

static void
onsignal(int sig)
{
	int e = errno;

	if (armed)
		(void)unlink(newname);
	errno = e;
	// The handler was reset on entry: the signal, raised again, ends
	// the program as the caller expects once the handler returns.
	(void)raise(sig);
}

void
sys_catchsignals()
{
	static const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
	struct sigaction sa, old;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = onsignal;
	sa.sa_flags = SA_RESETHAND;
	sigfillset(&sa.sa_mask);
	for (int sig : sigs)
		// A signal the caller chose to ignore stays ignored, as a
		// job run with nohup expects.
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			(void)sigaction(sig, &sa, nullptr);
	// A pipe that closes, or a file size limit reached, fails the write
	// that meets it, which the run reports, rather than ending the run
	// with its new file left behind.
	(void)signal(SIGPIPE, SIG_IGN);
	(void)signal(SIGXFSZ, SIG_IGN);
}

bool
sys_isatty(int fd)
{
	return isatty(fd) == 1;
}

int
sys_stdout()
{
	return 1;
}

bool
sys_localtime(int64_t t, std::tm *out)
{
	time_t tt = static_cast<time_t>(t);

	tzset();
	return localtime_r(&tt, out) != nullptr;
}
