// Buffered file streams with DOS text-mode rules, one type per direction.
//
// Reading drops every carriage return and stops at the first Ctrl-Z;
// writing stores each line feed as carriage return, line feed. The rules
// are applied here, over binary file calls, so every build of the program
// stores the same bytes, and the offsets that the banner seeks to count
// bytes as stored.
//
// Nothing here prints: every failure is a result, and the caller says
// what it means.
#ifndef QUILLMTX_TEXTIO_H
#define QUILLMTX_TEXTIO_H

#include <cstddef>
#include <cstdint>

struct reader;
struct writer;

// The buffer size the program uses; tests pass smaller ones to put reads
// and writes across buffer edges.
constexpr size_t BUFSIZE = 256 * 1024;

// The bytes past the end of a run from rread or rreadstored that may be
// read too: the copier reads a line's size field in one 16-byte load,
// which may reach past a short last line. Those bytes belong to the
// buffer, not the text.
constexpr size_t READSLACK = 64;

// Opens a regular file for reading. Null when it cannot be opened or is
// not a regular file (a directory, a FIFO, a device).
reader *ropen(const char *path, size_t bufsize = BUFSIZE);

// The next run of text: carriage returns dropped, nothing from a Ctrl-Z
// on; 0 at the end. The bytes stay valid until the next call on the
// stream, and READSLACK bytes after the run can be read too.
size_t rread(reader *r, const unsigned char **p);

// Like rread, but stored bytes that need no rule at all, since every
// carriage return stands just before a line feed and every line feed just
// after one and no byte is a Ctrl-Z, come as stored, whole lines up to
// the first line that breaks the rule, and *stored is set: their text is
// the run without those carriage returns, and wstored writes them back
// byte for byte.
size_t rreadstored(reader *r, const unsigned char **p, bool *stored);

// Gives back the last n bytes of what rread has just delivered.
void runread(reader *r, size_t n);

// True once a read has failed; the stream then reads as ended.
bool rerror(const reader *r);
// 0, or -1 when the close failed.
int rclose(reader *r);

// Creates or truncates a file for writing. Null when it cannot be opened
// or when it is the file that `keep` reads; then nothing is truncated.
writer *wcreate(const char *path, const reader *keep = nullptr, size_t bufsize = BUFSIZE);
// Opens the combined listing `path` for writing so that it changes in
// one step: the text goes to a new file beside it, which takes its place
// at wcommit, and until then a reader of `path` sees the old file whole.
// Symbolic links are followed: the link stays, its target is replaced.
// A file that cannot be replaced so (one with other links, a device, a
// FIFO), or beside which the run may not make a new file, is written in
// place, as by wcreate. Null when it cannot be opened or the run may not
// write it, when the output is the file that `keep` reads, or when what
// `con` writes would land in it (a file written in place that `con`
// writes too, or a new file given `con`'s descriptor, which was closed);
// then nothing is changed.
writer *wreplace(const char *path, const reader *keep, const writer *con, size_t bufsize = BUFSIZE);
// Standard output: without a buffer while it is a terminal, so that text
// and cursor moves keep their order.
writer *wstdout();
// True when r reads the file that w writes, or the file it replaces.
bool samefile(const reader *r, const writer *w);

void wwrite(writer *w, const void *p, size_t n);
void wputs(writer *w, const char *str);
void wputc(writer *w, int c);
// Literal text and the conversions %c, %s and %[-][width]s, %%, which
// mean what they mean to printf, so the compiler can check the arguments.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void wprintf(writer *w, const char *fmt, ...);
// Writes bytes as they are to be stored: what rreadstored gives as stored
// comes out unchanged.
void wstored(writer *w, const unsigned char *p, size_t n);

// Origin 0 from the start, 1 from the current position, 2 from the end,
// in stored bytes. Buffered output is written first. 0, or -1 on failure.
int wseek(writer *w, int64_t off, int whence);
// 0, or -1 when the stream has failed.
int wflush(writer *w);
// True once a write, flush or seek on the stream has failed; the stream
// then drops what it is given.
bool werror(const writer *w);
// Writes what is buffered and closes; 0, or -1 when the close or any
// earlier write on the stream failed.
int wclose(writer *w);
// Like wclose, and then a new file from wreplace takes the place of the
// old one, with its mode (and owner and group, where the program may set
// them). When anything failed, the new file is removed, the old one
// stays, and the result is -1. Nothing is synced to the disk: a
// combined listing can always be made again, and waiting for the disk
// would make every run pay for a power cut.
int wcommit(writer *w);
// Closes without putting anything in place: a new file from wreplace is
// removed and the old one stays. A file written in place keeps what was
// written.
void wdiscard(writer *w);

#endif
