// The platform's files: the operating system's binary file calls as the
// streams need them. One implementation per system (posix/file.cc,
// win/file.cc); this room is the only one that knows which system the
// program runs on. The new file that replaces the combined listing is in
// newfile.h, the terminal in term.h, the clock in clock.h. On POSIX
// systems every call the platform makes of the system goes through the
// table in posix/syscalls.h, where a test can make it fail.
#ifndef QUILLMTX_PLATFORM_FILE_H
#define QUILLMTX_PLATFORM_FILE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// errno for a file that another program holds open, or has locked, and
// does not share (on Windows a sharing or lock violation: a door or a
// viewer with the listing open), which the run tells in words of its own
// (WHY_INUSE) rather than the runtime's "Permission denied"; -1, which no
// call sets, on a system that has no such case.
#ifdef _WIN32
#define SYS_EINUSE ETXTBSY
#else
#define SYS_EINUSE (-1)
#endif

// errno for the console named as a file (CON) by a run that has none, a
// task of Task Scheduler say, told in words of its own (WHY_NOCONSOLE)
// rather than the runtime's "Bad file descriptor"; -1 elsewhere.
#ifdef _WIN32
#define SYS_ENOCONSOLE ENOTTY
#else
#define SYS_ENOCONSOLE (-1)
#endif

// What the streams need to know of a file.
struct sys_stat {
	bool regular;
	bool dir;		// a directory: what the run says of a name
	bool device;		// a character or block device (NUL, /dev/null)
	uint64_t dev, ino;	// together, the file's identity
	uint64_t nlink;		// names the file has
	uint64_t size;		// bytes of a regular file, as it was looked at
	unsigned mode;		// permission bits
	int64_t uid, gid;
};

// Opens an existing file for reading and tells what it is, in one go,
// since every listing is opened so. Never blocks on a FIFO or a device
// that has no data yet; -1 when it cannot be opened or looked at.
int sys_openr(const char *path, sys_stat *st);
// Opens for writing as a shell's > does, creating the file if it does
// not exist, but without truncating it: the caller decides that once it
// knows what it opened. So the system refuses what it refuses a shell
// (on Linux, fs.protected_regular and fs.protected_fifos: another
// user's file in a sticky directory). Never blocks on a FIFO: one with
// no reader fails.
int sys_openw(const char *path);
// False when the file cannot be looked at (for a path: when it does not
// exist); symbolic links are followed.
bool sys_statfd(int fd, sys_stat *st);
bool sys_statpath(const char *path, sys_stat *st);
// The path of the file that `path` names once symbolic links are
// followed as the system's own path walk follows them, as a path the
// program can open; malloc'd. Null, with errno, when out of memory, when
// the links go round in a loop, or when the system refuses to follow one
// (on Linux, fs.protected_symlinks). A path that names no link comes back
// as it is.
char *sys_resolvelinks(const char *path);
// Takes the advisory lock of the file open at fd, so that two runs never
// write one file at the same time: waits for another run's lock at most
// `seconds`, then fails with EWOULDBLOCK. A file system without locks
// is no failure: there is nothing to wait for.
int sys_lock(int fd, int seconds);
int sys_truncate(int fd);
// Reads up to n bytes; 0 at end of file, -1 on error. Interrupted calls
// are retried.
long sys_read(int fd, void *buf, size_t n);
// Writes all n bytes or fails: -1 on error or when no progress is made.
// Short writes and interrupted calls are carried on.
int sys_write(int fd, const void *buf, size_t n);
// `whence` is SEEK_SET, SEEK_CUR or SEEK_END; the new offset, or -1.
int64_t sys_seek(int fd, int64_t off, int whence);
int sys_close(int fd);
// Starts writing the n bytes from `off` of the file to its disk, without
// waiting for them: a long file's writeback then goes on beside the
// writes instead of all at its sync. Nothing is promised; the sync
// still decides. 0, or -1 where the file cannot be written back so (a
// pipe, a device); where the system has no such call, 0 and nothing done.
int sys_writeback(int fd, int64_t off, int64_t n);
// Waits until the data written to the file so far is on its disk, as the
// sync before the rename will: made beside the writes, it leaves that
// sync little to wait for. 0, or -1 with errno, EINVAL or ENOTSUP where
// the file cannot be synced so. POSIX only: the writer asks for it
// nowhere else.
int sys_syncdata(int fd);
// How many processors this process may run on, at least 1.
int sys_cpus();
// True where the open file `fd` lives in memory alone (tmpfs, ramfs),
// where a write is a copy into the page cache and nothing more; false for
// a disk, and when the file system cannot be asked.
bool sys_inmemory(int fd);

// Standard output, set up for the bytes to pass unchanged; -1 when it
// cannot be.
int sys_stdout();
// Standard error, likewise; -1 when it is not open, so that a file the
// run opens later in its place is never written as standard error.
int sys_stderr();
// The current directory, malloc'd; null when it cannot be told.
char *sys_cwd();
// Where `path` does not exist but a file of the same name in other
// capitals does (on a system whose names are case-sensitive): that
// name, malloc'd, its folders spelt as they exist. Null otherwise.
char *sys_othercase(const char *path);
// Whether the bytes of `path` name two different files as the system
// reads them (on Windows: valid UTF-8 past ASCII, read as UTF-8 first,
// and otherwise in the ANSI code page), so that a listing found under
// neither is worth saying so. False where a name has one reading.
bool sys_tworeadings(const char *path);
// Bytes free for the run on the file system of the file open at fd; -1
// when it cannot be told.
int64_t sys_freespace(int fd);

// Whether the system's paths take a backslash between folders and a
// drive letter in front; where they do not, such a path in the
// configuration is worth a hint.
bool sys_dospaths();

// Whether two descriptions are of one file.
inline bool
sys_samefile(const sys_stat &a, const sys_stat &b)
{
	return a.dev == b.dev && a.ino == b.ino;
}

#endif
