// The write stream of DOS text: each line feed stored as carriage return,
// line feed, and offsets counted in stored bytes, which the banner seeks
// to. A writer of a file writes from a thread of its own, where the
// build has threads, once a long merge is under way on more than one
// processor, and for as long as the thread is seen to pay (see
// writer.cc); what the caller sees is the same: the same
// bytes in the same calls, failures seen at the next werror, wseek,
// wdrain or wclose. The rule is applied here, over binary file calls, so
// that every build stores the same bytes. Nothing here prints: every
// failure is a result, and the caller says what it means.
#ifndef QUILLMTX_STREAM_WRITER_H
#define QUILLMTX_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "stream/reader.h"

struct writer;

// What the two sides of a writer with a thread did over a stretch of the
// run, in nanoseconds: the time it lasted, the time the run waited for a
// buffer the thread had not yet written, and the time the thread waited
// for a buffer the run had not yet filled; and the bytes handed on in it.
struct wwaits {
	uint64_t elapsed = 0;
	uint64_t runwait = 0;
	uint64_t threadwait = 0;
	uint64_t bytes = 0;
};

// Whether the thread paid over the stretch `w` of a run whose output is
// in memory (tmpfs) or not: the time both sides worked at once is what
// the thread saved, and it must be a fair share of the stretch to pay
// for the switches and for a buffer copied from another processor's
// cache. A side that waited most of the stretch leaves too little.
bool wthreadpays(const wwaits &w, bool inmemory);

// What a writer with a thread chooses for each stretch: the thread, or
// the run writing for itself. Where the thread did not plainly pay
// (wthreadpays, given as `pays`), the next stretches are written alone,
// on trial; the thread is then kept for a number of stretches unless the
// run alone wrote a quarter more bytes a second in each of them, and
// looked at again after them.
struct wchoice {
	bool alone = false;	// the next stretch is written by the run
	int trial = 0;		// stretches alone still to come on trial
	int hold = 0;		// stretches the choice stands as it is
	double rate[2] = {0, 0};	// bytes a nanosecond: with the thread (taken
					// with the stretches before), alone (the
					// slowest stretch of the trial)
};
// Takes the stretch `s` just ended, written as `c` said.
void wchoose(wchoice &c, const wwaits &s, bool pays);

// What a writer of a file decides for itself, in one place, given when
// it is made, so that a test can move a decision that the size of its
// fixture or the machine it runs on would otherwise make: the defaults
// are the program's.
struct wtuning {
	// Bytes written between the writebacks asked for early, and
	// waited for beside the writes (0: none).
	uint64_t writeback = uint64_t(8) << 20;
	// Waits for them even where the file is in memory (tmpfs), which
	// the program never does: for tests, whose fixtures may be there.
	bool flushinmemory = false;
	// Bytes the run writes for itself before a thread is worth starting.
	uint64_t threadafter = uint64_t(1) << 20;
	// The processors the run may use; 0: as the system says.
	int cpus = 0;
	// Bytes between the looks at whether the thread pays; 0: never
	// look, keep the thread.
	uint64_t lookevery = uint64_t(4) << 20;
	// Asked at each look in place of wthreadpays, for wchoose; null:
	// wthreadpays.
	bool (*pays)(const wwaits &w, bool inmemory) = nullptr;
};

// A writer of the open descriptor `fd`, which it takes over (closed by
// wclose, and at once when out of memory, when the result is null),
// tuned by `tune`. The file is looked at once, here: see wfile.
writer *wattach(int fd, size_t bufsize = BUFSIZE, const wtuning &tune = wtuning());
// Standard output: without a buffer while it is a terminal, so that text
// and cursor moves keep their order.
writer *wstdout();

int wfd(const writer *w);
// The file written, as it was when the writer was made; null when it
// could not be looked at.
const sys_stat *wfile(const writer *w);
void wwrite(writer *w, const void *p, size_t n);
void wputs(writer *w, const char *str);
void wputc(writer *w, int c);
// Literal text and the conversions %c, %s and %[-][width]s, %%, which
// mean what they mean to printf, so the compiler can check the arguments
// (format.cc).
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void wputf(writer *w, const char *fmt, ...);
// Writes a run of text in whichever form it comes: text is
// stored with the line-end rule, stored bytes as they are. The bytes are
// taken, or copied, before the call returns.
void wrun(writer *w, const textrun &run);

// Room in the buffer for a caller that stores bytes itself, at least
// `least` bytes and SCANSLACK more, *room in all; null when the stream
// has failed or the buffer is too small. wcommit(w, n) then takes the n
// bytes stored there, as they are: no line-end rule.
unsigned char *wreserve(writer *w, size_t least, size_t *room);
void wcommit(writer *w, size_t n);
// The room up to the buffer's edge (see writer.cc), *room bytes, at
// least one, for a caller that reads bytes to be stored as they are
// straight into it: filled, it goes out in a write of its own, as a
// plain copy's would. Null when the stream has failed. wcommit takes
// what was stored there.
unsigned char *wroomtoedge(writer *w, size_t *room);

// `whence` is SEEK_SET, SEEK_CUR or SEEK_END; offsets count stored
// bytes. Buffered output is written first. 0, or -1 on failure.
int wseek(writer *w, int64_t off, int whence);
// True once a write or seek on the stream has failed; the stream then
// drops what it is given. A write from the writer's thread that fails
// shows here as soon as the thread has met it.
bool werror(const writer *w);
// The errno of the stream's first failure; 0 while there is none.
int werrno(const writer *w);
// Writes what is buffered and closes; 0, or -1 (errno of the first
// failure) when the close or any earlier write on the stream failed.
// Every byte given is written, or has failed, before the file is closed.
int wclose(writer *w);
// Writes what is buffered without closing, and returns once every byte
// given so far is in the file: 0, or -1 (errno of the first failure)
// once anything failed.
int wdrain(writer *w);
// Closes without writing what is still buffered, once a write under way
// has ended.
void wabandon(writer *w);

// Whether a thread writes for the writer now (not where it waits while
// the run writes for itself); and what its two sides waited in all since
// it started (all zero where none has).
bool wthreaded(const writer *w);
wwaits wthreadwaits(writer *w);

#endif
