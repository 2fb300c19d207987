#include "fakesys.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>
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
int __real_sys_writeback(int fd, int64_t off, int64_t n);
sys_newfile *__real_sys_newfile_create(const char *path, int *fd, const sys_stat *like);
int __real_sys_opentmp(const char *dir, unsigned mode);
int __real_fsync(int fd);
int __real_linkat(int olddir, const char *oldpath, int newdir, const char *newpath, int flags);
int __real_rename(const char *from, const char *to);
int __real_fchmod(int fd, mode_t mode);
int __real_unlink(const char *path);
int __real_sys_newfile_setmeta(int fd, const sys_stat *like);
int __real_sys_newfile_putinplace(sys_newfile *nf, const char *path);
int __real_sys_newfile_drop(sys_newfile *nf);
ssize_t __real_read(int fd, void *buf, size_t n);
ssize_t __real_write(int fd, const void *buf, size_t n);
}

static std::vector<sysfault> faults;
static std::vector<int> seen;	// calls counted for each fault
static sysfault fault;		// the one that struck last
// The writer's thread makes the write calls on the combined listing while
// the run reads, opens and closes: the counts and names are shared.
static std::mutex lock;
static std::map<int, std::string> names{{1, "-"}};

// Shared with the children forked from here on.
static volatile int *struck = [] {
	void *p = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		abort();
	return static_cast<volatile int *>(p);
}();

// Faults that stay through every fake_fault until fake_alone.
static std::vector<sysfault> also;

void
fake_fault(const sysfault &f)
{
	std::lock_guard<std::mutex> hold(lock);

	faults.assign(1, f);
	faults.insert(faults.end(), also.begin(), also.end());
	seen.assign(faults.size(), 0);
}

void
fake_also(const sysfault &f)
{
	std::lock_guard<std::mutex> hold(lock);

	also.push_back(f);
	faults.push_back(f);
	seen.push_back(0);
}

void
fake_alone()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		also.clear();
	}
	fake_fault({});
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

	for (size_t i = 0; i < faults.size(); i++) {
		const sysfault &f = faults[i];
		if (f.nth == 0 || f.op != op || (!f.file.empty() && name != f.file))
			continue;
		if (++seen[i] != f.nth && f.nth != -1)
			continue;
		// Only the first fault is the one a test sweeps.
		if (i == 0)
			*struck = 1;
		fault = f;
		return true;
	}
	return false;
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

int
__wrap_sys_writeback(int fd, int64_t off, int64_t n)
{
	return fails(sysop::writeback, fd) ? -1 : __real_sys_writeback(fd, off, n);
}

sys_newfile *
__wrap_sys_newfile_create(const char *path, int *fd, const sys_stat *like)
{
	sys_newfile *nf;

	if (fails(sysop::newfile, -1, path))
		return nullptr;
	if ((nf = __real_sys_newfile_create(path, fd, like)) != nullptr)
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

int
__wrap_sys_opentmp(const char *dir, unsigned mode)
{
	return fails(sysop::opentmp, -1, dir) ? -1 : __real_sys_opentmp(dir, mode);
}

int
__wrap_fsync(int fd)
{
	return fails(sysop::fsync, fd) ? -1 : __real_fsync(fd);
}

int
__wrap_linkat(int olddir, const char *oldpath, int newdir, const char *newpath, int flags)
{
	return fails(sysop::linkat, -1, newpath) ? -1 : __real_linkat(olddir, oldpath, newdir, newpath, flags);
}

int
__wrap_rename(const char *from, const char *to)
{
	return fails(sysop::rename, -1, to) ? -1 : __real_rename(from, to);
}

int
__wrap_fchmod(int fd, mode_t mode)
{
	return fails(sysop::fchmod, fd) ? -1 : __real_fchmod(fd, mode);
}

int
__wrap_unlink(const char *path)
{
	return fails(sysop::unlink, -1, path) ? -1 : __real_unlink(path);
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
