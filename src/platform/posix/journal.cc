#include "platform/journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/posix/signals.h"
#include "platform/posix/syscalls.h"
#include "platform/shared.h"

// File systems that a reboot empties.
static const long volatiles[] = {
	0x01021994,	// tmpfs
	static_cast<long>(0x858458f6),	// ramfs
};

int
sys_journal_create(const char *path)
{
	int fd;

	// Yesterday's bytes may be another user's to read: the journal is
	// the run's alone, and a name that is there, a planted link among
	// them, is refused rather than followed.
	do
		fd = os.open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
	while (fd == -1 && errno == EINTR);
	return fd;
}

int
sys_journal_open(const char *path, sys_stat *st)
{
	int fd;

	// Non-blocking: a FIFO planted under the name must not hang the run
	// that looks for a journal. For writing too: one that cannot be
	// removed is marked spent.
	do
		fd = os.open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
	while (fd == -1 && errno == EINTR);
	if (fd == -1)
		return -1;
	if (!sys_statfd(fd, st)) {
		(void)os.close(fd);
		return -1;
	}
	return fd;
}

bool
sys_journal_ours(const sys_stat &st)
{
	return st.regular && st.nlink == 1 && st.uid == static_cast<int64_t>(geteuid());
}

int
sys_reopenr(int fd, const char *path)
{
	sys_stat was, now;
	int r;

	if (!sys_statfd(fd, &was))
		return -1;
	do
		r = os.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
	while (r == -1 && errno == EINTR);
	if (r == -1)
		return -1;
	// The name only finds a second way in; that it leads to the file
	// the run holds is read from both descriptors.
	bool looked = sys_statfd(r, &now);
	if (!looked || !sys_samefile(was, now)) {
		int e = looked ? ESTALE : errno;
		(void)os.close(r);
		errno = e;
		return -1;
	}
	return r;
}

long
sys_pread(int fd, void *buf, size_t n, int64_t off)
{
	ssize_t r;

	do
		r = os.pread(fd, buf, n, static_cast<off_t>(off));
	while (r == -1 && errno == EINTR);
	return static_cast<long>(r);
}

int
sys_pwrite(int fd, const void *buf, size_t n, int64_t off)
{
	const char *p = static_cast<const char *>(buf);
	ssize_t r;

	while (n > 0) {
		do
			r = os.pwrite(fd, p, n, static_cast<off_t>(off));
		while (r == -1 && errno == EINTR);
		if (r < 0)
			return -1;
		if (r == 0) {
			// No progress: it would make none again.
			errno = EIO;
			return -1;
		}
		p += r;
		n -= static_cast<size_t>(r);
		off += r;
	}
	return 0;
}

long
sys_copyrange(int from, int64_t off, int to, int64_t shift, size_t n)
{
	off_t in = static_cast<off_t>(off), out = static_cast<off_t>(off + shift);
	ssize_t r;

	do
		r = os.copy_file_range(from, &in, to, &out, n, 0);
	while (r == -1 && errno == EINTR);
	// Older kernels, other file systems, and files on two of them.
	if (r == -1 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == ENOTSUP))
		errno = EOPNOTSUPP;
	return static_cast<long>(r);
}

int
sys_setsize(int fd, int64_t size)
{
	int r;

	do
		r = os.ftruncate(fd, static_cast<off_t>(size));
	while (r == -1 && errno == EINTR);
	return r;
}

int
sys_reserve(int fd, int64_t size)
{
	int r;

	if (size <= 0)
		return 0;
#ifdef FALLOC_FL_KEEP_SIZE
	do
		r = os.fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
	while (r == -1 && errno == EINTR);
	// ext3, and a kernel or a file system without the call, promise
	// nothing.
	if (r == -1 && (errno == ENOSYS || errno == ENOTSUP))
		errno = EOPNOTSUPP;
#else
	(void)fd;
	errno = EOPNOTSUPP;
	r = -1;
#endif
	return r;
}

int
sys_syncdir(const char *path)
{
	std::string dir = dirof(path);
	int fd, r;

	do
		fd = os.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
	while (fd == -1 && errno == EINTR);
	// A folder the run may not open for reading (it may still write
	// there: mode 0300) cannot be synced by it; nor can some file
	// systems sync a folder at all. Neither is the run's failure.
	if (fd == -1)
		return errno == EACCES || errno == EPERM ? 0 : -1;
	do
		r = os.fsync(fd);
	while (r == -1 && errno == EINTR);
	if (r == -1 && (errno == EINVAL || errno == EROFS || errno == EBADF))
		r = 0;
	int e = errno;
	(void)os.close(fd);
	errno = e;
	return r;
}

int
sys_remove(const char *path)
{
	if (os.unlink(path) == 0 || errno == ENOENT)
		return 0;
	return -1;
}

bool
sys_lasting(const char *dir, const sys_stat &st)
{
	struct statfs fs;
	struct stat d;

	if (os.stat(dir, &d) == 0 && static_cast<uint64_t>(d.st_dev) == st.dev)
		return true;
	if (os.statfs(dir, &fs) != 0)
		return false;
	for (long v : volatiles)
		if (static_cast<long>(fs.f_type) == v)
			return false;
	return true;
}

// Holds nest: the mask before the outermost one is put back by the last
// release. Only the thread that runs the program holds.
static int depth;
static sigset_t before;

void
sys_hold_ending()
{
	sigset_t old;

	hold(&old);
	if (depth++ == 0)
		before = old;
}

void
sys_release_ending()
{
	if (depth == 0 || --depth > 0)
		return;
	release(&before);
}
