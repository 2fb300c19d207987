#include "fakesys.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/file.h"
#include "platform/newfile.h"

extern "C" {
int __real_sys_openr(const char *path, sys_stat *st);
int __real_sys_openw(const char *path);
bool __real_sys_statfd(int fd, sys_stat *st);
bool __real_sys_statpath(const char *path, sys_stat *st);
int64_t __real_sys_seek(int fd, int64_t off, int whence);
int __real_sys_close(int fd);
int __real_sys_truncate(int fd);
sys_newfile *__real_sys_newfile_create(const char *path, int *fd);
int __real_sys_newfile_setmeta(int fd, const sys_stat *like);
int __real_sys_newfile_putinplace(sys_newfile *nf, const char *path);
int __real_sys_newfile_drop(sys_newfile *nf);
ssize_t __real_read(int fd, void *buf, size_t n);
ssize_t __real_write(int fd, const void *buf, size_t n);
}

static sysfault fault;
// The writer's thread makes the write calls on the combined listing while
// the run reads, opens and closes: the counts and names are shared.
static std::mutex lock;
static std::map<sysop, int> seen;
static std::map<int, std::string> names{{1, "-"}};

// Shared with the children forked from here on.
static volatile int *struck = [] {
	void *p = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		abort();
	return static_cast<volatile int *>(p);
}();

void
fake_fault(const sysfault &f)
{
	std::lock_guard<std::mutex> hold(lock);

	fault = f;
	seen.clear();
}

bool
fake_struck()
{
	return *struck != 0;
}

void
fake_unstrike()
{
	*struck = 0;
}

// Counts the call; true when it is the one to fail.
static bool
picked(sysop op, int fd, const char *path = nullptr)
{
	std::lock_guard<std::mutex> hold(lock);
	std::string name = path != nullptr ? path : names.count(fd) != 0 ? names[fd] : "";

	if (fault.nth == 0 || (!fault.file.empty() && name != fault.file))
		return false;
	if (++seen[op] != fault.nth || fault.op != op)
		return false;
	*struck = 1;
	return true;
}

// A failing call of the platform layer.
static bool
fails(sysop op, int fd, const char *path = nullptr)
{
	if (!picked(op, fd, path))
		return false;
	errno = fault.err;
	return true;
}

static int
opened(int fd, const char *path)
{
	std::lock_guard<std::mutex> hold(lock);

	if (fd != -1)
		names[fd] = path;
	return fd;
}

// What a picked read or write does instead of moving all n bytes.
template <typename F>
static ssize_t
transfer(size_t n, F real)
{
	switch (fault.how) {
	case sysfail::partial:
		return real(n > 1 ? n / 2 : n);
	case sysfail::interrupt:
		errno = EINTR;
		return -1;
	default:
		errno = fault.err;
		return -1;
	}
}

extern "C" {

int
__wrap_sys_openr(const char *path, sys_stat *st)
{
	return fails(sysop::openr, -1, path) ? -1 : opened(__real_sys_openr(path, st), path);
}

int
__wrap_sys_openw(const char *path)
{
	return fails(sysop::openw, -1, path) ? -1 : opened(__real_sys_openw(path), path);
}

bool
__wrap_sys_statfd(int fd, sys_stat *st)
{
	return fails(sysop::stat, fd) ? false : __real_sys_statfd(fd, st);
}

bool
__wrap_sys_statpath(const char *path, sys_stat *st)
{
	return fails(sysop::stat, -1, path) ? false : __real_sys_statpath(path, st);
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

	{
		std::lock_guard<std::mutex> hold(lock);
		names.erase(fd);
	}
	return bad ? -1 : r;
}

sys_newfile *
__wrap_sys_newfile_create(const char *path, int *fd)
{
	sys_newfile *nf;

	if (fails(sysop::newfile, -1, path))
		return nullptr;
	if ((nf = __real_sys_newfile_create(path, fd)) != nullptr)
		(void)opened(*fd, path);
	return nf;
}

int
__wrap_sys_newfile_setmeta(int fd, const sys_stat *like)
{
	return fails(sysop::setmeta, fd) ? -1 : __real_sys_newfile_setmeta(fd, like);
}

int
__wrap_sys_newfile_putinplace(sys_newfile *nf, const char *path)
{
	return fails(sysop::putinplace, -1, path) ? -1 : __real_sys_newfile_putinplace(nf, path);
}

int
__wrap_sys_newfile_drop(sys_newfile *nf)
{
	// Failed, it leaves the file, as a refused unlink does.
	return fails(sysop::dropnew, -1, "") ? -1 : __real_sys_newfile_drop(nf);
}

ssize_t
__wrap_read(int fd, void *buf, size_t n)
{
	auto real = [&](size_t k) { return __real_read(fd, buf, k); };
	return picked(sysop::read, fd) ? transfer(n, real) : real(n);
}

ssize_t
__wrap_write(int fd, const void *buf, size_t n)
{
	auto real = [&](size_t k) { return __real_write(fd, buf, k); };
	return picked(sysop::write, fd) ? transfer(n, real) : real(n);
}

}
