// The read stream of DOS text: every carriage return dropped and nothing
// from the first Ctrl-Z on. The rules are applied here, over binary file
// calls, so that every build reads the same text. Nothing here prints:
// every failure is a result, and the caller says what it means.
//
// A reader owns its buffers and is opened on one file after another: the
// run reads thousands of small listings in turn, and each would otherwise
// cost two large allocations and the page faults of fresh memory.
#ifndef QUILLMTX_STREAM_READER_H
#define QUILLMTX_STREAM_READER_H

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

struct reader;

// The buffer size the program uses; tests pass smaller ones to put reads
// and writes across buffer edges.
constexpr size_t BUFSIZE = 256 * 1024;

// The bytes past the end of a run that may be read too: the counter
// reads a line's size field in one 16-byte load, which may reach past a
// short last line. Those bytes belong to the buffer, not the text.
constexpr size_t READSLACK = 64;

// A run of text as the writer takes it (wrun). As text, the bytes are the
// text itself, and each line feed is written as CR LF. As stored, they are
// already the combined listing's own bytes (the copy's, or a file's whose
// every carriage return stands just before a line feed, every line feed
// just after one), and are written as they are.
struct textrun {
	const unsigned char *p;
	size_t n;
	bool stored;
};

// A reader with no file yet, and buffers of `bufsize` bytes; null when
// out of memory.
reader *rnew(size_t bufsize = BUFSIZE);
// Opens a regular file for reading on `r`, which must be closed. False
// when it cannot be opened or is not a regular file (a directory, a FIFO,
// a device).
bool ropen(reader *r, const char *path);
// The file open on `r`, as it was when opened.
const sys_stat &rfile(const reader *r);

// The next run of text; 0 at the end. The bytes stay valid until the
// next call on the stream, and READSLACK bytes after the run can be read
// too.
size_t rread(reader *r, const unsigned char **p);
// Gives back the last n bytes of what rread has just delivered, to be
// read again.
void rputback(reader *r, size_t n);

// For a caller that keeps bytes where they are read, as the copy keeps
// CR LF text in the writer's buffer: whether everything read so far has
// been delivered and the file may have more.
bool rcaughtup(const reader *r);
// Reads the next bytes of the file into d, at most room and at most the
// reader's buffer size, with no rule applied: their number, 0 at the end
// or on failure (as rread). Only while rcaughtup.
size_t rreadstored(reader *r, unsigned char *d, size_t room);

// The carriage returns that rread has left out of the text so far: a
// caller that reads lines can tell a file of carriage returns alone (an
// old Mac's line ends) from one line.
uint64_t rcrs(const reader *r);
// True once a read has failed; the stream then reads as ended.
bool rerror(const reader *r);
// errno as the failed read left it; 0 while none failed.
int rerrno(const reader *r);
// Starts the file open on `r` again from its first byte, as when it was
// opened, with nothing of the reading before counted (its end, its
// failure, the bytes it read); false when it cannot be read again so
// (with errno).
bool rrewind(reader *r);
// Closes the file; the buffers stay for the next ropen. 0, or -1 when
// the close failed.
int rclose(reader *r);
// Frees a closed reader.
void rfree(reader *r);

#endif
