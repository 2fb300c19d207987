// What both systems' files do alike, inside the platform room only: the
// loop that writes all of a buffer, and the new file's bookkeeping.
#ifndef QUILLMTX_PLATFORM_SHARED_H
#define QUILLMTX_PLATFORM_SHARED_H

#include <cstddef>
#include <string>

// Writes all n bytes through `writesome`, one system write call that
// returns what it moved or -1: short writes are carried on, and a call
// that moves nothing is a failure, since it would move nothing again.
int writeall(int fd, const void *buf, size_t n, long (*writesome)(int, const void *, size_t));

struct sys_newfile {
	char *name;	// path and a suffix of six characters to fill in
	size_t fill;	// where the six characters stand in name
	int fd;		// open while it is being written, then -1
	int keep;	// POSIX: the system's own descriptor of the file,
			// open until it is put in place or dropped; -1
	bool unnamed;	// POSIX: made without a name, and not linked yet
	bool linked;	// POSIX: the file has its name in the directory
	bool beside;	// made in the directory of the file it replaces
	void *own;	// Windows: the new file's own handle, open until it
			// is put in place or dropped; null
	int readfd;	// Windows: sys_newfile_readfd's descriptor, or -1
};

// A new file's name for `path`: path, a dot and six X's. Null, with errno
// set, when out of memory or when `path` ends in one of `seps` or is
// empty, and so names no file that a new one could replace.
sys_newfile *newfile_alloc(const char *path, const char *seps);
// Changes the name to a short one in the same directory (".qm" and six
// X's), for a file name with no room for the suffix; -1 when out of
// memory.
int newfile_shorten(sys_newfile *nf, const char *seps);
void newfile_free(sys_newfile *nf);
// Fills the six characters of the name with ones no other program can
// guess: from the system's random bytes, or where it gives none, from the
// clock and a count mixed.
void newfile_fill(sys_newfile *nf);
// n bytes from the system's source of random numbers; false where it
// gives none. In each system's file.cc.
bool sys_entropy(unsigned char *buf, size_t n);

// POSIX: a new file without a name in directory `dir` (O_TMPFILE), open
// for reading and writing; -1, with errno EOPNOTSUPP, EISDIR or EINVAL
// where the system or the file system makes none. In file.cc, beside
// the other opens.
int sys_opentmp(const char *dir, unsigned mode);

// POSIX: the folder that holds `path`, where its new file or journal is
// made ("." for a bare name).
std::string dirof(const char *path);

#endif
