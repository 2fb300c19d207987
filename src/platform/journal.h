// What the copy over an old listing needs of the system to be undone:
// yesterday's bytes are kept in a journal, synced, before the first of
// them changes, and the journal goes only once today's are synced; one
// found at the next start is played back first (stream/journal.cc). One
// implementation per system, in posix/journal.cc and win/journal.cc.
#ifndef QUILLMTX_PLATFORM_JOURNAL_H
#define QUILLMTX_PLATFORM_JOURNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

// Windows' runtime has no ESTALE: sys_reopenr's is a value past its own.
#ifndef ESTALE
#define ESTALE 141
#endif

// Creates a journal at `path`: a new file, made exclusively (EEXIST when
// any file of that name is there, a link included, which is never
// followed), readable and writable by the run's user alone, open for
// reading and writing. -1 with errno.
int sys_journal_create(const char *path);
// Opens the existing file `path` for reading and writing without
// following a link in its last part, and tells what it is. -1 with errno (ENOENT when there
// is none).
int sys_journal_open(const char *path, sys_stat *st);
// Whether a file found under a journal's name, which is `st`, may be
// trusted as the run's own: a regular file of one name that belongs to
// the run's user. A file planted by another user is never played back.
bool sys_journal_ours(const sys_stat &st);

// A second descriptor, for reading, of the file open for writing at fd
// whose path is `path`, checked to be that very file (its identity read
// from both descriptors). -1 with errno: ESTALE when the name has come to
// name another file.
int sys_reopenr(int fd, const char *path);

// Reads up to n bytes at offset `off`; 0 at the end, -1 on error.
// Interrupted calls are retried.
long sys_pread(int fd, void *buf, size_t n, int64_t off);
// Writes all n bytes at offset `off`, or fails (-1).
int sys_pwrite(int fd, const void *buf, size_t n, int64_t off);
// Copies up to n bytes at offset `off` of `from` to the same offset plus
// `shift` of `to` within the system, sharing the disk's blocks where the
// file system can (XFS and btrfs, at block-aligned offsets): the bytes
// copied, 0 at from's end; -1 with EOPNOTSUPP where the system cannot
// (the caller then copies them itself), or another errno.
long sys_copyrange(int from, int64_t off, int to, int64_t shift, size_t n);
// Sets the file's length: cut, or grown with zeros.
int sys_setsize(int fd, int64_t size);
// Reserves room on the disk for the first `size` bytes of the file
// without changing its length, so that writing them cannot run out of
// room: 0; -1 with EOPNOTSUPP where the file system cannot promise room
// (ext3, Windows), and with ENOSPC (or EDQUOT) when there is none.
int sys_reserve(int fd, int64_t size);
// Sends the directory that holds `path` to the disk, so that a name made
// or removed there outlives a power cut. A system or file system that
// cannot is no failure.
int sys_syncdir(const char *path);
// Removes the file `path`; 0 when it is gone, also when it was not there.
int sys_remove(const char *path);

// Whether a file in the folder `dir` lives at least as long as the file
// `st`: on a disk (not a tmpfs or ramfs, which a reboot empties), or on
// the same file system as `st`.
bool sys_lasting(const char *dir, const sys_stat &st);

// While held, the events that would end the program (signals; on Windows
// Ctrl-C, Ctrl-Break, a closed console, a log-off) wait; released, the
// program ends of the first that came, as it would have. Holds nest.
void sys_hold_ending();
void sys_release_ending();

#endif
