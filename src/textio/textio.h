// Buffered file streams with DOS text-mode rules.
//
// Reading drops every carriage return and stops at the first Ctrl-Z;
// writing stores each line feed as carriage return, line feed. The rules
// are applied here, over binary file calls, so every build of the program
// stores the same bytes, and the offsets that the banner seeks to count
// bytes as stored.
#ifndef QUILLMTX_TEXTIO_H
#define QUILLMTX_TEXTIO_H

#include <cstddef>
#include <cstdint>

struct tstream;

enum { TEOF = -1 };

// Opens a regular file for reading. Null when it cannot be opened, when it
// is not a regular file (a directory, a FIFO, a device) or when it is the
// same file as `avoid`.
tstream *topen(const char *path, const tstream *avoid = nullptr);
// Creates or truncates a file for writing. Null when it cannot be opened
// or when it is the same file as `avoid`; in that case nothing is
// truncated.
tstream *tcreate(const char *path, const tstream *avoid = nullptr);
// Standard output as a text-mode stream: without a buffer while it is a
// terminal, so that text and cursor moves keep their order.
tstream *tstdout();

// Next byte as 0..255, or TEOF at the end, at a Ctrl-Z or after an error.
int tgetc(tstream *s);
// The next run of bytes that tgetc would deliver, all at once; 0 at the
// end. The bytes stay valid until the next call on the stream, and the 64
// bytes after the run can be read too (see twriteline).
size_t tread(tstream *s, const unsigned char **p);
// Like tread, but a run whose stored bytes hold a carriage return just
// before each line feed and nowhere else, and neither a Ctrl-Z nor the
// byte `avoid`, is given as stored and *stored is set: its text is the run
// without those carriage returns, and twritestored writes it back
// unchanged. Other runs come as tread gives them.
size_t treadstored(tstream *s, const unsigned char **p, bool *stored, int avoid);
// Gives back the last n bytes of what tread has just delivered.
void tunread(tstream *s, size_t n);

void twrite(tstream *s, const void *p, size_t n);
// Writes bytes as they are to be stored: what treadstored gives as stored
// comes out unchanged.
void twritestored(tstream *s, const unsigned char *p, size_t n);
// Writes the n bytes at p, which hold no line feed, then a line end. The
// 64 bytes after them must be readable, as they are within a run from
// tread: the copy reads ahead rather than branch on the length.
void twriteline(tstream *s, const unsigned char *p, size_t n);
void tputs(tstream *s, const char *str);
int tputc(int c, tstream *s);
// Literal text and the conversions %c, %s and %[-][width]s, %%.
void tprintf(tstream *s, const char *fmt, ...);

// Origin 0 from the start, 1 from the current position, 2 from the end,
// in stored bytes. Buffered output is written first. 0, or -1 on failure.
int tseek(tstream *s, int64_t off, int whence);
// 0, or -1 when the stream has failed.
int tflush(tstream *s);
// True once a read, write, flush or seek on the stream has failed. A
// failed write stream drops what it is given after the failure.
bool terror(const tstream *s);
// Writes what is buffered and closes; 0, or -1 when the close or any
// earlier write on the stream failed.
int tclose(tstream *s);

// Buffer size for streams opened from now on (tests use small ones to
// cross buffer edges).
void tbufsize(size_t n);

#endif
