// The system calls the POSIX platform makes, every one through this
// table: one row per call, with its name, the C library's own function
// and the one the platform calls now. They are the same but in a test,
// which puts a fake in a row at run time to make the call fail (as
// SQLite's VFS does with its system calls). Every call whose failure the
// run must survive goes through it. Made directly: those that cannot
// fail (geteuid, getpgrp, time, tzset), the signal calls (and the
// handler's unlink, which must not wait on a fake's lock), and those
// whose failure changes nothing a test could look at: nanosleep, the
// pause between tries of a lock, which only shortens it; sched_getaffinity,
// whose failure falls back to sysconf, as the writer's tuning stands in
// for both in a test; localtime_r, which fails only for a time past its
// range, never the clock's.
//
// A new call is one row of QUILLMTX_SYSCALLS: its name, its type, and
// the function that makes it (the C library's, or an adapter in
// syscalls.cc where that one takes variable arguments); the platform
// calls it as os.name(...).
#ifndef QUILLMTX_PLATFORM_POSIX_SYSCALLS_H
#define QUILLMTX_PLATFORM_POSIX_SYSCALLS_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <sys/types.h>

#include <cstddef>

// X(name, type, real)
#define QUILLMTX_SYSCALLS(X) \
	X(open, int(const char *, int, mode_t), openmode) \
	X(fcntl, int(int, int, int), fcntlint) \
	X(read, ssize_t(int, void *, size_t), ::read) \
	X(pread, ssize_t(int, void *, size_t, off_t), ::pread) \
	X(write, ssize_t(int, const void *, size_t), ::write) \
	X(pwrite, ssize_t(int, const void *, size_t, off_t), ::pwrite) \
	X(fallocate, int(int, int, off_t, off_t), ::fallocate) \
	X(flock, int(int, int), ::flock) \
	X(sync_file_range, int(int, off_t, off_t, unsigned), ::sync_file_range) \
	X(copy_file_range, ssize_t(int, off_t *, int, off_t *, size_t, unsigned), ::copy_file_range) \
	X(fstatvfs, int(int, struct statvfs *), ::fstatvfs) \
	X(fstatfs, int(int, struct statfs *), ::fstatfs) \
	X(statfs, int(const char *, struct statfs *), ::statfs) \
	X(lseek, off_t(int, off_t, int), ::lseek) \
	X(fstat, int(int, struct stat *), ::fstat) \
	X(stat, int(const char *, struct stat *), ::stat) \
	X(lstat, int(const char *, struct stat *), ::lstat) \
	X(readlink, ssize_t(const char *, char *, size_t), ::readlink) \
	X(ftruncate, int(int, off_t), ::ftruncate) \
	X(fsync, int(int), ::fsync) \
	X(fdatasync, int(int), ::fdatasync) \
	X(close, int(int), ::close) \
	X(linkat, int(int, const char *, int, const char *, int), ::linkat) \
	X(rename, int(const char *, const char *), ::rename) \
	X(unlink, int(const char *), ::unlink) \
	X(fchmod, int(int, mode_t), ::fchmod) \
	X(fchown, int(int, uid_t, gid_t), ::fchown) \
	X(flistxattr, ssize_t(int, char *, size_t), ::flistxattr) \
	X(fgetxattr, ssize_t(int, const char *, void *, size_t), ::fgetxattr) \
	X(fsetxattr, int(int, const char *, const void *, size_t, int), ::fsetxattr) \
	X(fremovexattr, int(int, const char *), ::fremovexattr) \
	X(ioctl, int(int, unsigned long, void *), ioctlptr) \
	X(getentropy, int(void *, size_t), ::getentropy) \
	X(isatty, int(int), ::isatty) \
	X(tcgetpgrp, pid_t(int), ::tcgetpgrp) \
	X(getcwd, char *(char *, size_t), ::getcwd) \
	X(opendir, DIR *(const char *), ::opendir) \
	X(readdir, struct dirent *(DIR *), ::readdir) \
	X(closedir, int(DIR *), ::closedir)

// One row, of a call of type R(A...); called as the call itself is, its
// arguments converted where it is called. A call fails with -1, or a
// null pointer where it returns one.
template <typename F>
struct sysrow;

template <typename R, typename... A>
struct sysrow<R(A...)> {
	const char *name;
	R (*real)(A...);	// the C library's
	R (*now)(A...);		// what the platform calls

	R
	operator()(A... a) const
	{
		return now(a...);
	}
};

struct systable {
#define QUILLMTX_ROW(name, type, real) sysrow<type> name;
	QUILLMTX_SYSCALLS(QUILLMTX_ROW)
#undef QUILLMTX_ROW
};

// The table, the only way the POSIX platform reaches the system.
extern systable os;

#endif
