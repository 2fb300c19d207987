#include "stream/writer.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#if QUILLMTX_WTHREAD
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "platform/file.h"
#include "platform/newfile.h"
#include "platform/term.h"
#include "scan/scan.h"
#include "stream/buffer.h"

// A writer of a file writes from a thread of its own once the run has
// handed on tune.threadafter bytes itself and may use more than one
// processor (see start): the run then fills one buffer while the thread
// writes the ones filled before, so that the time of write() is spent
// beside the reading and counting rather than after it. That pays only
// while both sides work at once, or while the thread gets the run a share
// of busy processors that it would not get alone: every tune.lookevery
// bytes the run looks at the stretch since the last look (see look and
// wchoose). Where both sides worked at once for a fair share of it, the
// thread goes on; where one of them waited nearly all the time (a write
// to tmpfs that costs next to nothing, a count that costs next to
// nothing, processors the two sides take turns on) the run tries a
// stretch writing for itself, the thread left waiting, and keeps
// whichever of the two wrote more bytes a second, for a while, before it
// tries the other again. The thread only
// writes bytes the run has already made, in the order they were made, in
// pieces the run decides (so every run makes the same calls), and never
// touches a name. Before that, for standard output, where the C++ library
// has no threads, or where a thread cannot be had, the same calls are
// made by the run itself.
enum { NBUF = 4 };	// buffers a writer with a thread rotates through

// A writer of a file on a disk also has, once tune.writeback bytes are
// written, a thread that waits for them to reach the disk (see flushloop).
// Not on Windows, which has no writeback to start early (sys_writeback).
#if QUILLMTX_WTHREAD && !defined(_WIN32)
#define QUILLMTX_WFLUSH 1
#else
#define QUILLMTX_WFLUSH 0
#endif

// The share of a stretch, in percent, that both sides must have worked
// at once for the thread to go on (see wthreadpays).
enum { DISKPAYS = 10, INMEMORYPAYS = 20 };
// Looks that a choice stands before it is tried against the other (the
// thread longer: on processors shared with other work, it gets the run a
// share of them that it would not get alone, and each trial alone costs
// that); the stretches of a trial alone; by how much, in percent, the run
// alone must have been faster than with the thread to be kept.
enum { HOLDTHREAD = 32, HOLDALONE = 8, TRIAL = 2, ALONEBY = 25 };

// Writes end where the file's offset is a multiple of the buffer's size
// (the edge; see edge), so that a long listing goes out in writes of one
// buffer each that start and end on such a multiple, as a plain copy's
// do: the page cache then keeps the file in large pieces. Measured on
// ext4, the same writes shifted by the banner cost a fifth more, and so
// did the sync before the rename. Each buffer has room past the
// edge (pastedge(cap) bytes) for a caller that needs more room than is left
// before it; what goes past it is kept for the next write.
static size_t
pastedge(size_t cap)
{
	return cap / 4 + 2;
}

struct writer {
	int fd;
	bool unbuf;		// empty the buffer at the end of every call
	bool nothread;		// starts no thread: standard output, one
				// processor, or a start that failed
	bool hasfile;		// file holds what the file written was
	sys_stat file;
	wtuning tune;		// as it was given to wattach
	// Set by whichever thread meets the first failure, and read by the
	// run at its next check; errnum is that failure's errno.
	std::atomic<bool> err;
	std::atomic<int> errnum;
	unsigned char *buf;	// the buffer being filled: bufs[cur]
	size_t cap;		// bytes a write takes: the edges' spacing
	size_t alloc;		// bytes each buffer holds: cap and pastedge(cap)
	size_t len;		// bytes waiting to be written
	uint64_t bufoff;	// the file's offset of buf[0]
	uint64_t handed;	// bytes handed on to be written, in all
	// The bytes from wbfrom to wbto have been written and not yet
	// asked to go to the disk (see written); the writing thread's
	// only, once it runs.
	uint64_t wbfrom, wbto;
	unsigned char *bufs[NBUF];	// bufs[1..] only once the thread runs
	int cur;
#if QUILLMTX_WTHREAD
	std::thread *t;		// null until the thread is started (start)
	std::mutex mu;		// guards what follows
	std::condition_variable work;	// a piece is queued, or quit
	std::condition_variable freed;	// a piece has been written
	struct {
		const unsigned char *p;
		size_t n;
		uint64_t off;	// the file's offset of p[0]
	} q[NBUF];		// pieces not yet taken, from head on
	int head, queued;
	int inflight;		// pieces handed on and not yet written
	bool quit;		// no more pieces will come
	bool drop;		// what is queued need not be written
	// What the two sides waited (see look): since the last look, and
	// in all; the thread's wait under way began at waitfrom.
	int memfs;		// 0 not yet asked; 1 on a disk, 2 in memory
				// (tmpfs): see fileinmemory
	bool waiting;		// the thread waits for a piece now
	std::chrono::steady_clock::time_point since, waitfrom;
	uint64_t runwait, threadwait, lookbytes;
	wwaits total;
	wchoice choice;		// choice.alone: the run writes for itself,
				// the thread waiting, until the next look
#endif
#if QUILLMTX_WFLUSH
	// The thread that waits for the bytes written to reach the disk
	// (flushloop): null until the first writeback, or once it is over.
	std::thread *flusher;
	bool noflush;		// none for this file, or no more of it
	std::mutex fmu;		// guards what follows
	std::condition_variable fwork;	// asked, or fquit
	uint64_t fasked, fdone;	// writebacks asked for, and waited for
	bool fquit;		// no more: once the asked are done, or
	bool fnow;		// at once, once the one under way is
#endif
};

static void
fail(writer *w, int e)
{
	if (!w->err.load(std::memory_order_relaxed)) {
		w->errnum.store(e, std::memory_order_relaxed);
		w->err.store(true, std::memory_order_release);
	}
}

// errno as the first failure left it, for a caller told of one.
static int
failed(const writer *w)
{
	errno = w->errnum.load(std::memory_order_relaxed);
	return -1;
}

writer *
wattach(int fd, size_t bufsize, const wtuning &tune)
{
	writer *w = new (std::nothrow) writer();

	// The buffer holds at least one line feed and its carriage return.
	if (w != nullptr) {
		w->cap = bufsize >= 2 ? bufsize : 2;
		w->alloc = w->cap + pastedge(w->cap);
		w->buf = w->bufs[0] = bufalloc(w->alloc);
	}
	if (w == nullptr || w->buf == nullptr) {
		delete w;
		(void)sys_close(fd);
		return nullptr;
	}
	w->fd = fd;
	w->tune = tune;
	// A file does not change who it is while it is open: one look, for
	// thousands of listings to be compared with it.
	w->hasfile = sys_statfd(fd, &w->file);
	return w;
}

writer *
wstdout()
{
	int fd = sys_stdout();
	writer *w = fd != -1 ? wattach(fd) : nullptr;

	// The messages are a few lines: no thread for them.
	if (w != nullptr) {
		w->unbuf = sys_isatty(w->fd);
		w->nothread = true;
	}
	return w;
}

int
wfd(const writer *w)
{
	return w->fd;
}

const sys_stat *
wfile(const writer *w)
{
	return w->hasfile ? &w->file : nullptr;
}

// The n bytes at the file's offset `off` have been written. Every
// tune.writeback bytes, the ones written since are sent on to the disk
// at once: otherwise a long combined listing piles up in the page cache
// and all of it is written back at the sync before the rename, after the
// run, where the writeback made beside the writes costs nothing. A
// writeback that cannot be started is no failure: the sync is what tells.
static void askflush(writer *w);

static void
written(writer *w, uint64_t off, size_t n)
{
	if (w->tune.writeback == 0)
		return;
	// A seek moved the file's offset: the range starts again there.
	if (off != w->wbto)
		w->wbfrom = off;
	w->wbto = off + n;
	if (w->wbto - w->wbfrom >= w->tune.writeback) {
		(void)sys_writeback(w->fd, static_cast<int64_t>(w->wbfrom),
		    static_cast<int64_t>(w->wbto - w->wbfrom));
		w->wbfrom = w->wbto;
		askflush(w);
	}
}

#if QUILLMTX_WTHREAD

// Whether the file lives in memory (tmpfs, ramfs), asked of it once: by
// the start of the thread or of the waits for the disk, whichever comes
// first, before either thread runs.
static bool
fileinmemory(writer *w)
{
	if (w->memfs == 0)
		w->memfs = sys_inmemory(w->fd) ? 2 : 1;
	return w->memfs == 2;
}

#endif

#if QUILLMTX_WFLUSH

// A writeback started early is no more than a start: the sync before the
// rename still waits for all of it to reach the disk, and for the disk
// to empty its own cache, after the last write, when nothing else is
// left to do. A disk whose cache takes as long to empty as the run took
// to write (a virtual machine's, a flash card's) then doubles the time of
// the run. So a thread of its own waits for it beside the writes, from
// the first writeback on, as often as the disk lets it: one sync after
// another, each on what was written while the last one waited, so that
// the sync before the rename finds only the last stretch left. It waits
// on the disk, not on a processor, so it pays on one processor too. A
// sync that fails fails the run, as the sync before the rename would
// have: it may be the only call that is told (Linux tells a failed
// writeback once). Where the file cannot be synced so, there are no more,
// and the sync before the rename decides.
static void
flushloop(writer *w)
{
	std::unique_lock<std::mutex> lk(w->fmu);
	uint64_t asked;
	int r, e;

	sys_signals_elsewhere();
	for (;;) {
		w->fwork.wait(lk, [w] { return w->fasked != w->fdone || w->fquit; });
		if (w->fquit && (w->fnow || w->fasked == w->fdone))
			return;
		asked = w->fasked;
		lk.unlock();
		r = sys_syncdata(w->fd);
		e = errno;
		lk.lock();
		w->fdone = asked;
		if (r != 0) {
			// The run asks on; nobody waits.
			if (e != EINVAL && e != ENOTSUP && e != EOPNOTSUPP && e != ENOSYS)
				fail(w, e);
			return;
		}
	}
}

// A file in memory (tmpfs) has no disk to wait for, and a device or a
// pipe no data to sync: no thread for them.
static bool
startflush(writer *w)
{
	if (!w->hasfile || !w->file.regular || (!w->tune.flushinmemory && fileinmemory(w)))
		return false;
	try {
		w->flusher = new std::thread(flushloop, w);
		return true;
	} catch (...) {
		// No thread to be had: the sync before the rename waits alone.
		return false;
	}
}

static void
askflush(writer *w)
{
	if (w->noflush)
		return;
	if (w->flusher == nullptr && !startflush(w)) {
		w->noflush = true;
		return;
	}
	{
		std::lock_guard<std::mutex> lk(w->fmu);
		w->fasked++;
	}
	w->fwork.notify_one();
}

// Ends the thread, once the waits asked for are over (`now`: once the
// one under way is): a failure it met is then the writer's. No more of
// them for this file.
static void
stopflush(writer *w, bool now)
{
	if (w->flusher == nullptr)
		return;
	{
		std::lock_guard<std::mutex> lk(w->fmu);
		w->fquit = true;
		w->fnow = now;
	}
	w->fwork.notify_one();
	w->flusher->join();
	delete w->flusher;
	w->flusher = nullptr;
	w->noflush = true;
}

#else

static void
askflush(writer *)
{
}

static void
stopflush(writer *, bool)
{
}

#endif

#if QUILLMTX_WTHREAD

using wclock = std::chrono::steady_clock;

static uint64_t
nanos(wclock::duration d)
{
	auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();

	return n > 0 ? static_cast<uint64_t>(n) : 0;
}

static void
writeloop(writer *w)
{
	std::unique_lock<std::mutex> lk(w->mu);
	const unsigned char *p;
	size_t n;
	uint64_t off;
	bool skip;

	sys_signals_elsewhere();
	for (;;) {
		// Its own wait, for a piece the run has not yet handed on:
		// counted under the lock, where a look reads it.
		if (w->queued == 0 && !w->quit) {
			w->waiting = true;
			w->waitfrom = wclock::now();
			w->work.wait(lk, [w] { return w->queued > 0 || w->quit; });
			w->threadwait += nanos(wclock::now() - w->waitfrom);
			w->waiting = false;
		}
		if (w->queued == 0)
			return;
		p = w->q[w->head].p;
		n = w->q[w->head].n;
		off = w->q[w->head].off;
		w->head = (w->head + 1) % NBUF;
		w->queued--;
		// After a failure the rest is dropped, as the run drops it.
		skip = w->drop || w->err.load(std::memory_order_relaxed);
		lk.unlock();
		if (!skip && sys_write(w->fd, p, n) != 0)
			fail(w, errno);
		else if (!skip)
			written(w, off, n);
		lk.lock();
		w->inflight--;
		w->freed.notify_one();
	}
}

// Starts the thread, with the buffers it rotates through, once the run
// has written tune.threadafter bytes itself: a merge shorter than that
// is over before a thread would have paid for its start and its
// buffers' memory. Never where the run has a single processor, which
// the thread could only take turns with, at the cost of a switch for
// each buffer. False, with nothing changed, while it is not time yet, or
// when the thread or its buffers cannot be had: the run then writes for
// itself.
static bool
start(writer *w)
{
	int i, cpus;

	if (w->nothread || w->handed < w->tune.threadafter)
		return false;
	cpus = w->tune.cpus > 0 ? w->tune.cpus : sys_cpus();
	if (cpus < 2) {
		w->nothread = true;
		return false;
	}
	for (i = 1; i < NBUF; i++)
		if ((w->bufs[i] = bufalloc(w->alloc)) == nullptr)
			break;
	if (i == NBUF) {
		(void)fileinmemory(w);
		w->since = wclock::now();
		try {
			w->t = new std::thread(writeloop, w);
			return true;
		} catch (...) {
			// No thread to be had (or no memory for it).
		}
	}
	for (i = 1; i < NBUF; i++) {
		buffree(w->bufs[i]);
		w->bufs[i] = nullptr;
	}
	w->nothread = true;
	return false;
}

// The waits since the last look, under the lock: the thread's wait
// under way counted up to now, and begun again from now.
static wwaits
stretch(writer *w)
{
	const wclock::time_point now = wclock::now();
	wwaits s;

	if (w->waiting) {
		w->threadwait += nanos(now - w->waitfrom);
		w->waitfrom = now;
	}
	s.elapsed = nanos(now - w->since);
	s.runwait = w->runwait;
	s.threadwait = w->threadwait;
	s.bytes = w->lookbytes;
	w->total.bytes += s.bytes;
	w->lookbytes = 0;
	w->total.elapsed += s.elapsed;
	w->total.runwait += s.runwait;
	w->total.threadwait += s.threadwait;
	w->since = now;
	w->runwait = w->threadwait = 0;
	return s;
}

static void waitwritten(writer *w);

// Every tune.lookevery bytes handed on, by the thread or by the run
// itself: the choice for the next stretch (wchoose). Before the run
// writes for itself, every piece handed to the thread is written, so
// that its own writes come after them; it goes on in the buffer it
// fills, with what it holds: the same bytes, in the same order.
static void
look(writer *w, size_t k)
{
	wwaits s;
	bool alone = w->choice.alone;

	if (w->t == nullptr || w->tune.lookevery == 0 || (w->lookbytes += k) < w->tune.lookevery)
		return;
	{
		std::lock_guard<std::mutex> lk(w->mu);
		s = stretch(w);
	}
	wchoose(w->choice, s, (w->tune.pays != nullptr ? w->tune.pays : wthreadpays)(s, fileinmemory(w)));
	if (w->choice.alone && !alone)
		waitwritten(w);
}

// Hands bytes [0, k) of the buffer being filled to the thread, and goes
// on in the next buffer, once the thread has written it, with the rest.
static bool
queue(writer *w, size_t k, uint64_t off)
{
	unsigned char *next;

	if (w->t == nullptr && !start(w))
		return false;
	if (w->choice.alone)
		return false;
	{
		std::unique_lock<std::mutex> lk(w->mu);
		w->q[(w->head + w->queued) % NBUF] = {w->buf, k, off};
		w->queued++;
		w->inflight++;
		w->work.notify_one();
		// The pieces in flight are the buffers last filled, in the
		// order of the ring: the next is free once fewer than all
		// of them are. The run's own wait, for the thread.
		if (w->inflight >= NBUF) {
			const wclock::time_point from = wclock::now();
			w->freed.wait(lk, [w] { return w->inflight < NBUF; });
			w->runwait += nanos(wclock::now() - from);
		}
	}
	w->cur = (w->cur + 1) % NBUF;
	next = w->bufs[w->cur];
	memcpy(next, w->buf + k, w->len - k);
	w->buf = next;
	w->len -= k;
	return true;
}

// Whether the run writes for itself now, with no thread to come, or
// with one left waiting.
static bool
writesalone(const writer *w)
{
	return w->nothread || (w->t != nullptr && w->choice.alone);
}

// Waits until every piece handed on has been written, or has failed.
static void
waitwritten(writer *w)
{
	if (w->t == nullptr)
		return;
	std::unique_lock<std::mutex> lk(w->mu);
	w->freed.wait(lk, [w] { return w->inflight == 0; });
}

// Ends the thread; with `drop`, what it has not yet begun to write is
// let go.
static void
stop(writer *w, bool drop)
{
	if (w->t == nullptr)
		return;
	{
		std::lock_guard<std::mutex> lk(w->mu);
		w->quit = true;
		w->drop = drop;
		w->work.notify_one();
	}
	w->t->join();
	delete w->t;
	w->t = nullptr;
	// As before the start: the run writes for itself from here.
	w->quit = w->drop = false;
}

bool
wthreaded(const writer *w)
{
	return w->t != nullptr && !w->choice.alone;
}

wwaits
wthreadwaits(writer *w)
{
	if (w->t == nullptr)
		return w->total;
	std::lock_guard<std::mutex> lk(w->mu);
	stretch(w);
	return w->total;
}

#else

bool
wthreaded(const writer *)
{
	return false;
}

wwaits
wthreadwaits(writer *)
{
	return wwaits();
}

static bool
queue(writer *, size_t, uint64_t)
{
	return false;
}

static void
waitwritten(writer *)
{
}

static void
stop(writer *, bool)
{
}

static void
look(writer *, size_t)
{
}

static bool
writesalone(const writer *)
{
	return true;
}

#endif

bool
wthreadpays(const wwaits &w, bool inmemory)
{
	const uint64_t waited = w.runwait + w.threadwait;
	const uint64_t both = w.elapsed > waited ? w.elapsed - waited : 0;

	// A write to tmpfs is a copy that the run makes faster itself, from
	// a buffer still in its own cache: the thread must save more there.
	return both * 100 >= w.elapsed * (inmemory ? INMEMORYPAYS : DISKPAYS);
}

void
wchoose(wchoice &c, const wwaits &s, bool pays)
{
	// A stretch lasts a few of the scheduler's time slices: the thread's
	// rate is taken with the ones before it. The run alone is judged by
	// its slowest stretch since the trial began: on processors busy with
	// other work one stretch may be let run fast and the next not, and a
	// switch to the run alone costs the thread's share of them for the
	// whole hold.
	if (s.elapsed > 0) {
		const double r = static_cast<double>(s.bytes) / static_cast<double>(s.elapsed);
		double &m = c.rate[c.alone];

		if (c.alone)
			m = m > 0 && m < r ? m : r;
		else
			m = m > 0 ? (m + r) / 2 : r;
	}
	if (c.trial > 0) {
		// The stretches alone, on trial, against the thread's: the
		// thread is kept unless the run alone was plainly faster.
		if (--c.trial > 0)
			return;
		c.alone = c.rate[1] * 100 > c.rate[0] * (100 + ALONEBY);
		c.hold = c.alone ? HOLDALONE : HOLDTHREAD;
	} else if (c.hold > 0)
		c.hold--;
	else if (c.alone)
		c.alone = false;	// the thread again, and a look at it
	else if (!pays) {
		c.alone = true;
		c.trial = TRIAL;
		c.rate[1] = 0;
	}
}

// Passes on bytes [0, k) of the buffer to be written, keeping the rest:
// to the thread where there is one, else written here.
static void
sendout(writer *w, size_t k)
{
	uint64_t off;

	if (k == 0)
		return;
	if (w->err.load(std::memory_order_relaxed)) {
		w->len = 0;
		return;
	}
	off = w->bufoff;
	w->bufoff += k;
	if (queue(w, k, off)) {
		w->handed += k;
		look(w, k);
		return;
	}
	w->handed += k;
	if (sys_write(w->fd, w->buf, k) != 0) {
		fail(w, errno);
		w->len = 0;
		return;
	}
	written(w, off, k);
	memmove(w->buf, w->buf + k, w->len - k);
	w->len -= k;
	look(w, k);
}

// The bytes of the buffer up to the next edge: the next multiple of cap
// in the file, where cap is a power of two (as the program's is); else
// the buffer's cap itself.
static size_t
edge(const writer *w)
{
	if ((w->cap & (w->cap - 1)) != 0)
		return w->cap;
	return w->cap - static_cast<size_t>(w->bufoff & (w->cap - 1));
}

// Room before the edge; 0 at or past it.
static size_t
toedge(const writer *w)
{
	size_t e = edge(w);

	return w->len < e ? e - w->len : 0;
}

// Everything given so far is written, or has failed.
static void
drain(writer *w)
{
	sendout(w, w->len);
	waitwritten(w);
}

// Makes room in the buffer: the bytes up to the edge are written, the
// rest kept for the next write. Short of the edge, only whole pages are
// written, so that the writes still start on a page.
static void
spill(writer *w)
{
	const size_t page = static_cast<size_t>(PAGE);
	size_t k = w->len & ~(page - 1);

	if (w->len >= edge(w))
		k = edge(w);
	sendout(w, k == 0 ? w->len : k);
}

static bool
broken(const writer *w)
{
	return w->err.load(std::memory_order_relaxed);
}

static void
put(writer *w, const void *v, size_t n)
{
	const unsigned char *p = static_cast<const unsigned char *>(v);
	size_t k;

	while (n > 0 && !broken(w)) {
		if (toedge(w) == 0)
			spill(w);
		// Each byte stores as at most two: up to the edge, or one
		// byte past it, which the room past the edge takes.
		k = (toedge(w) + 1) / 2;
		if (k > n)
			k = n;
		w->len += expandlf(w->buf + w->len, p, k);
		p += k;
		n -= k;
	}
}

void
wwrite(writer *w, const void *p, size_t n)
{
	put(w, p, n);
	if (w->unbuf)
		drain(w);
}

void
wputs(writer *w, const char *str)
{
	wwrite(w, str, strlen(str));
}

void
wputc(writer *w, int c)
{
	unsigned char b = static_cast<unsigned char>(c);

	wwrite(w, &b, 1);
}

static void
putstored(writer *w, const unsigned char *p, size_t n)
{
	size_t k;

	// Written by the run itself, a long run goes straight to the file
	// rather than through the buffer: one more write costs less than
	// copying it. A thread needs its own copy, since the reader's
	// buffer is refilled as soon as this returns; the copy costs far
	// less than the write it takes off the run.
	if (n >= w->cap / 2 && !broken(w) && writesalone(w)) {
		drain(w);
		if (!broken(w) && sys_write(w->fd, p, n) != 0)
			fail(w, errno);
		else if (!broken(w))
			written(w, w->bufoff, n);
		w->bufoff += n;
		w->handed += n;
		look(w, n);
		return;
	}
	while (n > 0 && !broken(w)) {
		if (toedge(w) == 0)
			spill(w);
		k = toedge(w) < n ? toedge(w) : n;
		memcpy(w->buf + w->len, p, k);
		w->len += k;
		p += k;
		n -= k;
	}
	if (w->unbuf)
		drain(w);
}

unsigned char *
wreserve(writer *w, size_t least, size_t *room)
{
	size_t r;

	// The room before the edge, so that the bytes stored there go out
	// in the write that ends on it; where that is too little, the room
	// past it too, the bytes past the edge kept for the next write.
	if (toedge(w) == 0)
		spill(w);
	if ((r = toedge(w)) < least && (r = w->alloc - w->len) < least) {
		spill(w);
		r = w->alloc - w->len;
	}
	if (broken(w) || r < least)
		return nullptr;
	*room = r;
	return w->buf + w->len;
}

unsigned char *
wroomtoedge(writer *w, size_t *room)
{
	if (toedge(w) == 0)
		spill(w);
	if (broken(w))
		return nullptr;
	*room = toedge(w);
	return w->buf + w->len;
}

void
wcommit(writer *w, size_t n)
{
	w->len += n;
	if (w->unbuf)
		drain(w);
}

void
wrun(writer *w, const textrun &run)
{
	if (run.stored)
		putstored(w, run.p, run.n);
	else
		wwrite(w, run.p, run.n);
}

int
wseek(writer *w, int64_t off, int whence)
{
	drain(w);
	if (broken(w))
		return failed(w);
	if ((off = sys_seek(w->fd, off, whence)) < 0) {
		fail(w, errno);
		return -1;
	}
	w->bufoff = static_cast<uint64_t>(off);
	return 0;
}

int
wdrain(writer *w)
{
	drain(w);
	// What the thread's waits met is known before the caller's own
	// sync, and the caller's finds only what was written since.
	stopflush(w, false);
	return broken(w) ? failed(w) : 0;
}

bool
werror(const writer *w)
{
	return broken(w);
}

int
werrno(const writer *w)
{
	return broken(w) ? w->errnum.load(std::memory_order_relaxed) : 0;
}

static void
freewriter(writer *w)
{
	for (unsigned char *b : w->bufs)
		buffree(b);
	delete w;
}

int
wclose(writer *w)
{
	int rc;

	drain(w);
	stop(w, false);
	stopflush(w, false);
	rc = sys_close(w->fd);
	if (rc != 0)
		fail(w, errno);
	rc = broken(w) ? failed(w) : 0;
	freewriter(w);
	return rc;
}

void
wabandon(writer *w)
{
	// The thread may be in the middle of a write: the file is closed
	// once it is done.
	stop(w, true);
	stopflush(w, true);
	(void)sys_close(w->fd);
	freewriter(w);
}
