// What both systems' files do alike, inside the platform room only: the
// loop that writes all of a buffer, and the new file's bookkeeping.
#ifndef QUILLMTX_PLATFORM_SHARED_H
#define QUILLMTX_PLATFORM_SHARED_H

#include <cstddef>

// Writes all n bytes through `writesome`, one system write call that
// returns what it moved or -1: short writes are carried on, and a call
// that moves nothing is a failure, since it would move nothing again.
int writeall(int fd, const void *buf, size_t n, long (*writesome)(int, const void *, size_t));

struct sys_newfile {
	char *name;	// path and a suffix of six characters to fill in
	int fd;		// open while it is being written, then -1
};

// A new file's name for `path`: path, a dot and six X's. Null, with errno
// set, when out of memory or when `path` ends in one of `seps` or is
// empty, and so names no file that a new one could replace.
sys_newfile *newfile_alloc(const char *path, const char *seps);
void newfile_free(sys_newfile *nf);

#endif
