// The write stream of DOS text: each line feed stored as carriage return,
// line feed, and offsets counted in stored bytes, which the banner seeks
// to. The rule is applied here, over binary file calls, so that every
// build stores the same bytes. Nothing here prints: every failure is a
// result, and the caller says what it means.
#ifndef QUILLMTX_STREAM_WRITER_H
#define QUILLMTX_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "stream/reader.h"

struct writer;

// A writer of the open descriptor `fd`, which it takes over (closed by
// wclose, and at once when out of memory, when the result is null). The
// file is looked at once, here: see wfile.
writer *wattach(int fd, size_t bufsize = BUFSIZE);
// Standard output: without a buffer while it is a terminal, so that text
// and cursor moves keep their order.
writer *wstdout();

int wfd(const writer *w);
// The file written, as it was when the writer was made; null when it
// could not be looked at.
const sys_stat *wfile(const writer *w);
// Whether the file written is a terminal.
bool wterminal(const writer *w);

void wwrite(writer *w, const void *p, size_t n);
void wputs(writer *w, const char *str);
void wputc(writer *w, int c);
// Literal text and the conversions %c, %s and %[-][width]s, %%, which
// mean what they mean to printf, so the compiler can check the arguments.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void wputf(writer *w, const char *fmt, ...);
// Writes a run of text in whatever form the reader gave it: text is
// stored with the line-end rule, stored bytes as they are.
void wrun(writer *w, const textrun &run);

// `whence` is SEEK_SET, SEEK_CUR or SEEK_END; offsets count stored
// bytes. Buffered output is written first. 0, or -1 on failure.
int wseek(writer *w, int64_t off, int whence);
// True once a write or seek on the stream has failed; the stream then
// drops what it is given.
bool werror(const writer *w);
// errno as the stream's first failure left it; 0 before any.
int werrno(const writer *w);
// Writes what is buffered and closes; 0, or -1 when the close or any
// earlier write on the stream failed.
int wclose(writer *w);
// Writes what is buffered without closing; 0, or -1 once anything failed.
int wdrain(writer *w);
// Closes without writing what is still buffered.
void wabandon(writer *w);

#endif
