#include "fakesys.h"

#include <cerrno>
#include <map>

#include "textio/sysfile.h"

extern "C" {
int __real_sys_openr(const char *path);
int __real_sys_openw(const char *path);
long __real_sys_read(int fd, void *buf, size_t n);
int __real_sys_write(int fd, const void *buf, size_t n);
int64_t __real_sys_seek(int fd, int64_t off, int whence);
int __real_sys_close(int fd);
int __real_sys_truncate(int fd);
}

static sysfault fault;
static std::map<sysop, int> seen;
static std::map<int, std::string> names{{1, "-"}};

void
fake_fault(const sysfault &f)
{
	fault = f;
	seen.clear();
}

int
fake_calls(sysop op)
{
	return seen[op];
}

// Counts the call; true when it is the one to fail, with errno set.
static bool
fails(sysop op, int fd, const char *path = nullptr)
{
	std::string name = path != nullptr ? path : names.count(fd) ? names[fd] : "";

	if (!fault.file.empty() && name != fault.file)
		return false;
	if (++seen[op] != fault.nth || fault.op != op)
		return false;
	errno = fault.err;
	return true;
}

static int
opened(int fd, const char *path)
{
	if (fd != -1)
		names[fd] = path;
	return fd;
}

extern "C" {

int
__wrap_sys_openr(const char *path)
{
	return fails(sysop::openr, -1, path) ? -1 : opened(__real_sys_openr(path), path);
}

int
__wrap_sys_openw(const char *path)
{
	return fails(sysop::openw, -1, path) ? -1 : opened(__real_sys_openw(path), path);
}

long
__wrap_sys_read(int fd, void *buf, size_t n)
{
	return fails(sysop::read, fd) ? -1 : __real_sys_read(fd, buf, n);
}

int
__wrap_sys_write(int fd, const void *buf, size_t n)
{
	return fails(sysop::write, fd) ? -1 : __real_sys_write(fd, buf, n);
}

int64_t
__wrap_sys_seek(int fd, int64_t off, int whence)
{
	return fails(sysop::seek, fd) ? -1 : __real_sys_seek(fd, off, whence);
}

int
__wrap_sys_truncate(int fd)
{
	return fails(sysop::truncate, fd) ? -1 : __real_sys_truncate(fd);
}

int
__wrap_sys_close(int fd)
{
	// The descriptor is closed either way, as a failing close(2) does.
	bool bad = fails(sysop::close, fd);
	int r = __real_sys_close(fd);

	names.erase(fd);
	return bad ? -1 : r;
}

}
