// The platform layer: the operating system's binary file calls as the
// streams need them, the new file that replaces the combined listing, the
// signals that must not leave that file behind, whether a descriptor is a
// terminal, and the local time of the clock. One implementation per
// platform (sysfile_posix.cc, sysfile_win.cc); nothing above this layer
// knows which system it runs on, except the terminal code in src/console/,
// which has a file per platform of its own.
//
// The calls have C linkage so that a test build can put a fake in front
// of any of them at link time and make it fail.
#ifndef QUILLMTX_SYSFILE_H
#define QUILLMTX_SYSFILE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

extern "C" {

// What the streams need to know of a file.
struct sys_stat {
	bool regular;
	uint64_t dev, ino;	// together, the file's identity
	uint64_t nlink;		// names the file has
	unsigned mode;		// permission bits
	int64_t uid, gid;
};

// Opens an existing file for reading and tells what it is, in one go,
// since every listing is opened so. Never blocks on a FIFO or a device
// that has no data yet; -1 when it cannot be opened or looked at.
int sys_openr(const char *path, sys_stat *st);
// Opens for writing, creating the file if it does not exist, without
// truncating it: the caller decides that once it knows what it opened.
int sys_openw(const char *path);
// False when the file cannot be looked at (for a path: when it does not
// exist); symbolic links are followed.
bool sys_statfd(int fd, sys_stat *st);
bool sys_statpath(const char *path, sys_stat *st);
// The path of the file that `path` names once symbolic links are
// followed, as a path the program can open; malloc'd, null when out of
// memory or when the links go round in a loop. A path that names no link
// comes back as it is.
char *sys_target(const char *path);
// Whether the program may write the existing file at `path`.
bool sys_writable(const char *path);
int sys_truncate(int fd);
// Reads up to n bytes; 0 at end of file, -1 on error. Interrupted calls
// are retried.
long sys_read(int fd, void *buf, size_t n);
// Writes all n bytes or fails: -1 on error or when no progress is made.
// Short writes and interrupted calls are carried on.
int sys_write(int fd, const void *buf, size_t n);
int64_t sys_seek(int fd, int64_t off, int whence);
int sys_close(int fd);

// The new file that is to replace `path`: created beside it (so on the
// same file system), exclusively, under a name no other program can
// guess, readable and writable by the owner only; open for writing, or -1
// with errno saying why.
// There is one at a time; an interrupt removes it (sys_catchsignals).
int sys_newfile(const char *path);
// Gives the new file the owner, group and mode of `like` as far as the
// program may set them, or, with no `like`, the mode a new file gets.
int sys_setmeta(int fd, const sys_stat *like);
// Renames the closed new file over `path` in one step.
int sys_putinplace(const char *path);
// Removes the closed new file.
int sys_dropnew();
// From now on an interrupt (or hang-up, or termination) removes the new
// file, if there is one, before the program dies of it; and a pipe that
// closes under standard output, or a file size limit, fails the writes
// instead of ending the program.
void sys_catchsignals();

bool sys_isatty(int fd);
// Standard output, set up for the bytes to pass unchanged; -1 when it
// cannot be.
int sys_stdout();
// Local time of `t` (seconds since 1970), following the TZ setting.
bool sys_localtime(int64_t t, std::tm *out);

}

#endif
