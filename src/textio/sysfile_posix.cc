#include "textio/sysfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Listings and the combined listing pass 2 GiB: a 32-bit system needs
// _FILE_OFFSET_BITS=64 (the build sets it), or fstat fails on them and
// seeks stop short.
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed");

// Opened non-blocking so that a FIFO without a writer (or reader) cannot
// hang the run; the flag is cleared again once the file is open.
static int
openblock(const char *path, int flags)
{
	int fd, fl;

	do
		fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
	while (fd == -1 && errno == EINTR);
	if (fd == -1)
		return -1;
	if ((fl = fcntl(fd, F_GETFL)) != -1)
		fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
	return fd;
}

int
sys_openr(const char *path)
{
	return openblock(path, O_RDONLY);
}

int
sys_openw(const char *path)
{
	return openblock(path, O_WRONLY | O_CREAT);
}

bool
sys_regular(int fd)
{
	struct stat st;

	return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool
sys_same(int fd1, int fd2)
{
	struct stat a, b;

	if (fstat(fd1, &a) != 0 || fstat(fd2, &b) != 0)
		return false;
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
