// The platform layer: the operating system's binary file calls as the
// streams need them, whether a descriptor is a terminal, and the local
// time of the clock. One implementation per platform (sysfile_posix.cc,
// sysfile_win.cc); nothing above this layer knows which system it runs
// on, except the terminal code in src/console/, which has one file per
// platform of its own.
//
// The calls have C linkage so that a test build can put a fake in front
// of any of them at link time and make it fail.
#ifndef QUILLMTX_SYSFILE_H
#define QUILLMTX_SYSFILE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

extern "C" {

// Opens an existing file for reading. Never blocks on a FIFO or a device
// that has no data yet; -1 when it cannot be opened.
int sys_openr(const char *path);
// Opens for writing, creating the file if it does not exist, without
// truncating it: the caller decides that once it knows what it opened.
int sys_openw(const char *path);
bool sys_regular(int fd);
// True when both descriptors are the same file (device and inode).
bool sys_same(int fd1, int fd2);
int sys_truncate(int fd);
// Reads up to n bytes; 0 at end of file, -1 on error. Interrupted calls
// are retried.
long sys_read(int fd, void *buf, size_t n);
// Writes all n bytes or fails: -1 on error or when no progress is made.
int sys_write(int fd, const void *buf, size_t n);
int64_t sys_seek(int fd, int64_t off, int whence);
int sys_close(int fd);
bool sys_isatty(int fd);
// Standard output, set up for the bytes to pass unchanged.
int sys_stdout();
// Local time of `t` (seconds since 1970), following the TZ setting.
bool sys_localtime(int64_t t, std::tm *out);

}

#endif
