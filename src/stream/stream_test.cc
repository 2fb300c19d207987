#include "stream/reader.h"
#include "stream/replace.h"
#include "stream/writer.h"

#include "platform/clock.h"
#include "platform/file.h"
#if !defined(_WIN32)
#include "platform/posix/syscalls.h"
#endif

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

// Small buffers put reads and writes on and across buffer edges.
const size_t bufsizes[] = {1, 2, 3, 4, 5, 7, BUFSIZE};

std::string
readall(const std::string &path, size_t bufsize)
{
	std::string got;
	reader *r = openreader(path.c_str(), bufsize);
	const unsigned char *p;
	size_t n;

	EXPECT_NE(r, nullptr);
	while ((n = rread(r, &p)) > 0)
		got.append(reinterpret_cast<const char *>(p), n);
	EXPECT_EQ(rread(r, &p), 0u);	// and stays at the end
	EXPECT_FALSE(rerror(r));
	closereader(r);
	return got;
}

TEST(stream, reading_drops_carriage_returns_and_stops_at_ctrl_z)
{
	const struct {
		std::string stored, delivered;
	} cases[] = {
	    {"", ""},
	    {"a\r\nb\r\n", "a\nb\n"},
	    {"a\nb\n", "a\nb\n"},
	    {"lone\rcr\r", "lonecr"},
	    {"\r\r\r", ""},
	    {"head\x1atail\r\n", "head"},
	    {"\x1a", ""},
	    {std::string("\xff\0\xfe\n", 4), std::string("\xff\0\xfe\n", 4)},
	    {"ab\r\r\ncd\x1a\x1a", "ab\ncd"},
	    // Long stretches between carriage returns, delivered where they
	    // were read: what comes is the same.
	    {std::string(5000, 'a') + "\r" + std::string(5000, 'b') + "\rc\r\n" + std::string(4097, 'd') + "\x1az",
	        std::string(5000, 'a') + std::string(5000, 'b') + "c\n" + std::string(4097, 'd')},
	    {"x\r" + std::string(4096, 'a') + "\r" + std::string(4095, 'b') + "\r" + std::string(4097, 'c'),
	        "x" + std::string(4096, 'a') + std::string(4095, 'b') + std::string(4097, 'c')},
	    {std::string(4096, 'a') + "\r\n\x1a", std::string(4096, 'a') + "\n"},
	};
	tmpdir d;

	for (size_t b : bufsizes)
		for (const auto &c : cases) {
			spit(d.path("in"), c.stored);
			EXPECT_EQ(readall(d.path("in"), b), c.delivered) << "buffer " << b;
		}
}

// A run given as stored goes out as it came; one given as text with each
// line feed stored as CR LF.
TEST(stream, stored_runs_are_written_as_they_are)
{
	const struct {
		std::string run;
		bool stored;
		std::string out;
	} cases[] = {
	    {"a\r\nb\r\n", true, "a\r\nb\r\n"},
	    {"no line end", true, "no line end"},
	    {"a\x02" "b\r\n", true, "a\x02" "b\r\n"},
	    {"a\nb\n", false, "a\r\nb\r\n"},
	};
	tmpdir d;

	for (const auto &c : cases) {
		writer *w = wcreate(d.path("out").c_str());
		wrun(w, textrun{reinterpret_cast<const unsigned char *>(c.run.data()), c.run.size(), c.stored});
		EXPECT_EQ(wclose(w), 0);
		EXPECT_EQ(slurp(d.path("out")), c.out) << c.run;
	}
}

TEST(stream, putback_gives_back_the_tail_of_a_span)
{
	tmpdir d;
	const unsigned char *p;

	spit(d.path("in"), "abc\r\ndef");
	reader *r = openreader(d.path("in").c_str());
	ASSERT_EQ(rread(r, &p), 7u);
	rputback(r, 3);
	ASSERT_EQ(rread(r, &p), 3u);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), 3), "def");
	EXPECT_EQ(rread(r, &p), 0u);
	closereader(r);
}

TEST(stream, writing_stores_line_feeds_as_crlf_across_buffer_edges)
{
	tmpdir d;

	for (size_t b : bufsizes) {
		writer *w = wcreate(d.path("out").c_str(), b);
		ASSERT_NE(w, nullptr);
		wwrite(w, "abc\n", 4);	// five bytes stored: fills a 5-byte buffer
		wputs(w, "\n\nx");
		wputc(w, '\n');
		wputc(w, 0xDB);
		wwrite(w, "\0\n", 2);
		EXPECT_EQ(wclose(w), 0);
		EXPECT_EQ(slurp(d.path("out")), std::string("abc\r\n\r\n\r\nx\r\n\xdb\0\r\n", 16))
		    << "buffer " << b;
	}
}

// A buffer of a few pages and a bit: full buffers are written a page at a
// time, the rest moved to the front, whatever the mix of writes.
TEST(stream, writes_of_every_size_across_page_edges)
{
	tmpdir d;
	std::mt19937 rng(4096);
	std::string text, want;

	for (int i = 0; i < 300000; i++)
		text += "ab\ncdefghij\n\n"[rng() % 14];
	for (size_t b : {size_t(4096), size_t(2 * 4096 + 7), BUFSIZE}) {
		writer *w = wcreate(d.path("out").c_str(), b);
		want.clear();
		for (size_t at = 0; at < text.size();) {
			size_t n = std::min(text.size() - at, size_t(rng() % 9000));
			const char *p = text.data() + at;
			if (rng() % 2 == 0) {
				wwrite(w, p, n);
				for (size_t i = 0; i < n; i++)
					want += p[i] == '\n' ? std::string("\r\n") : std::string(1, p[i]);
			} else {
				wrun(w, textrun{reinterpret_cast<const unsigned char *>(p), n, true});
				want.append(p, n);
			}
			at += n;
		}
		EXPECT_EQ(wclose(w), 0);
		EXPECT_EQ(slurp(d.path("out")), want) << "buffer " << b;
	}
}

TEST(stream, formatted_write_pads_and_never_cuts)
{
	tmpdir d;
	writer *w = wcreate(d.path("out").c_str());

	wputf(w, "[%-5s][%s][%c%c][%3s][%%]\n", "ab", "", 0xDB, 'x', "a");
	wputf(w, "[%-5s]", "abcdefg");
	wclose(w);
	EXPECT_EQ(slurp(d.path("out")), "[ab   ][][\xdbx][  a][%]\r\n[abcdefg]");
}

TEST(stream, seeking_overwrites_in_place)
{
	tmpdir d;

	for (size_t b : bufsizes) {
		// 160 bytes, then three over bytes 80 to 82: the length stays.
		writer *w = wcreate(d.path("out").c_str(), b);
		for (int i = 0; i < 160; i++)
			wputc(w, '.');
		EXPECT_EQ(wseek(w, 80, SEEK_SET), 0);
		wputs(w, "abc");
		EXPECT_EQ(wclose(w), 0);
		std::string got = slurp(d.path("out"));
		EXPECT_EQ(got.size(), 160u);
		EXPECT_EQ(got.substr(79, 5), ".abc.");

		// Three back from the end, two bytes and a line end: 161 bytes.
		w = wcreate(d.path("out").c_str(), b);
		for (int i = 0; i < 160; i++)
			wputc(w, '.');
		wseek(w, -3, SEEK_END);
		wputs(w, "ab\n");
		wclose(w);
		got = slurp(d.path("out"));
		EXPECT_EQ(got.size(), 161u);
		EXPECT_EQ(got.substr(156), ".ab\r\n");

		// From the current position counts stored bytes.
		w = wcreate(d.path("out").c_str(), b);
		wputs(w, "a\nbcdef");
		wseek(w, -4, SEEK_CUR);
		wputs(w, "X");
		wseek(w, 1, SEEK_CUR);
		wputs(w, "Y");
		wclose(w);
		EXPECT_EQ(slurp(d.path("out")), "a\r\nbXdYf");
	}
}

// The run refuses an output that is its configuration: the output tells
// which file it would write or replace, through links too, before
// anything is truncated.
TEST(stream, output_tells_the_file_it_would_replace)
{
	tmpdir d;

	spit(d.path("cfg"), "keep me\n");
	spit(d.path("old"), "old contents");
	ASSERT_EQ(symlink(d.path("cfg").c_str(), d.path("link").c_str()), 0);
	reader *cfg = openreader(d.path("cfg").c_str());
	ASSERT_NE(cfg, nullptr);
	for (const char *name : {"cfg", "link"}) {
		outfile *o = outopen(d.path(name).c_str());
		ASSERT_NE(o, nullptr) << name;
		EXPECT_TRUE(outholds(o, rfile(cfg))) << name;
		outdiscard(o);
	}
	EXPECT_EQ(slurp(d.path("cfg")), "keep me\n");
	EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"cfg", "link", "old"}));

	outfile *o = outopen(d.path("old").c_str());
	ASSERT_NE(o, nullptr);
	EXPECT_FALSE(outholds(o, rfile(cfg)));
	EXPECT_EQ(outbegin(o), 0);
	wputs(outwriter(o), "new\n");
	EXPECT_EQ(outcommit(o), 0);
	EXPECT_EQ(slurp(d.path("old")), "new\r\n");
	closereader(cfg);
}

TEST(stream, open_takes_regular_files_only)
{
	tmpdir d;

	spit(d.path("file"), "x");
	ASSERT_EQ(mkfifo(d.path("fifo").c_str(), 0600), 0);
	ASSERT_EQ(mkdir(d.path("dir").c_str(), 0700), 0);
	EXPECT_EQ(openreader(d.path("missing").c_str()), nullptr);
	EXPECT_EQ(openreader(d.path("dir").c_str()), nullptr);
	EXPECT_EQ(openreader(d.path("fifo").c_str()), nullptr);	// and does not hang
	EXPECT_EQ(openreader("/dev/zero"), nullptr);
	EXPECT_EQ(openreader(""), nullptr);

	writer *w = wcreate(d.path("file").c_str());
	reader *r = openreader(d.path("file").c_str());
	ASSERT_NE(r, nullptr);
	ASSERT_NE(wfile(w), nullptr);
	EXPECT_TRUE(sys_samefile(rfile(r), *wfile(w)));
	closereader(r);
	wclose(w);
}

TEST(stream, failures_are_reported)
{
	// A full disk: the write error shows on the flush and the close.
	writer *w = wcreate("/dev/full");
	ASSERT_NE(w, nullptr);
	wputs(w, "data\n");
	EXPECT_FALSE(werror(w));
	EXPECT_EQ(wdrain(w), -1);
	EXPECT_TRUE(werror(w));
	EXPECT_EQ(wclose(w), -1);

	w = wcreate("/dev/full");
	wputs(w, "data");
	EXPECT_EQ(wclose(w), -1);

	// Seeking where a file cannot seek: a FIFO, which needs no /proc
	// (as /dev/fd would), with its reader open first.
	tmpdir d;
	ASSERT_EQ(mkfifo(d.path("fifo").c_str(), 0600), 0);
	int rd = open(d.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(rd, 0);
	w = wcreate(d.path("fifo").c_str());
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(wseek(w, 0, SEEK_SET), -1);
	EXPECT_TRUE(werror(w));
	EXPECT_EQ(wclose(w), -1);
	close(rd);

	// A file that opens but cannot be read.
	if (!procmounted())
		GTEST_SKIP() << "the file that cannot be read is /proc/self/mem: no /proc mounted here";
	reader *r = openreader("/proc/self/mem");
	const unsigned char *p;
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(rread(r, &p), 0u);
	EXPECT_TRUE(rerror(r));
	closereader(r);
}

// A write that fails in the writer's thread shows at the run's next
// check, without a drain, and its reason comes back with the failure:
// errno belongs to the thread that met it.
TEST(stream, a_failure_met_while_writing_on_shows_and_says_why)
{
	std::string chunk(10000, 'x');

	for (size_t b : {size_t(4096), BUFSIZE}) {
		writer *w = wcreate("/dev/full", b);
		ASSERT_NE(w, nullptr);
		int i = 0;
		for (; i < 100000 && !werror(w); i++)
			wwrite(w, chunk.data(), chunk.size());
		EXPECT_TRUE(werror(w)) << "buffer " << b;
		EXPECT_EQ(werrno(w), ENOSPC);
		errno = 0;
		EXPECT_EQ(wdrain(w), -1);
		EXPECT_EQ(errno, ENOSPC);
		EXPECT_EQ(wseek(w, 0, SEEK_SET), -1);
		EXPECT_EQ(errno, ENOSPC);
		errno = 0;
		EXPECT_EQ(wclose(w), -1);
		EXPECT_EQ(errno, ENOSPC) << "buffer " << b;
	}
	// Given up, a writer lets go of what it holds and what it queued.
	writer *w = wcreate("/dev/full", 4096);
	for (int i = 0; i < 10; i++)
		wwrite(w, chunk.data(), chunk.size());
	wabandon(w);
}

#if defined(__linux__)
// Threads of this process, as the system lists them.
int
threads()
{
	return static_cast<int>(listdir("/proc/self/task").size());
}

// The same, once it holds still: a thread just joined may be listed for
// a moment after (under qemu-user, on a busy machine, for longer).
static int
steadythreads()
{
	int n = threads();
	for (int i = 0; i < 400; i++) {
		usleep(5000);
		const int m = threads();
		if (m == n)
			return n;
		n = m;
	}
	return n;
}

// The writer's thread starts only once the run has written as much as
// its tuning's threadafter, and never on one processor; what is written is the
// same either way.
TEST(stream, a_thread_writes_only_a_long_merge_on_more_than_one_processor)
{
	SKIP_UNLESS_PROC();	// the threads are counted there
	tmpdir d;
	const std::string chunk(1000, 'x');
	const struct {
		int cpus;
		size_t after;	// bytes written before the thread may start
		size_t wrote;	// bytes written then
		bool thread;
	} cases[] = {{2, 3 * 4096, 2 * 4096, false}, {2, 3 * 4096, 6 * 4096, true},
	    {1, 3 * 4096, 6 * 4096, false}, {1, 0, 6 * 4096, false}, {4, 0, 2 * 4096, true}};

	for (const auto &c : cases) {
		wtuning tune;
		tune.cpus = c.cpus;
		tune.threadafter = c.after;
		const int before = steadythreads();
		writer *w = wcreate(d.path("out").c_str(), 4096, tune);
		ASSERT_NE(w, nullptr);
		for (size_t n = 0; n < c.wrote; n += chunk.size())
			wwrite(w, chunk.data(), chunk.size());
		EXPECT_EQ(steadythreads(), before + (QUILLMTX_WTHREAD_EXPECTED && c.thread))
		    << c.cpus << " processors, " << c.wrote << " bytes";
		EXPECT_EQ(wclose(w), 0);
		EXPECT_EQ(slurp(d.path("out")).size(), (c.wrote + chunk.size() - 1) / chunk.size() * chunk.size());
	}
}

// A thread waits for the disk beside the writes from the first writeback
// on, and only for a file on a disk: a file in memory has none to wait
// for (but where a test says so). It is over once the stream is drained;
// what is written is the same.
TEST(stream, a_thread_waits_for_the_disk_only_where_there_is_one)
{
	SKIP_UNLESS_PROC();
	tmpdir disk;
	const bool shm = inmemory("/dev/shm") && access("/dev/shm", W_OK | X_OK) == 0;
	if (inmemory(disk.dir) || !shm)
		GTEST_SKIP() << "needs a folder on a disk and /dev/shm on tmpfs, writable: fixtures in " << disk.dir;
	tmpdir mem("/dev/shm");
	const std::string chunk(1000, 'x');
	const struct {
		const char *what;
		std::string path;
		uint64_t writeback;
		size_t wrote;
		bool inmemory;	// the tuning's flushinmemory
		bool thread;
	} cases[] = {
	    {"disk", disk.path("out"), 4096, 8 * 4096, false, true},
	    {"disk, short of a writeback", disk.path("out"), 16 * 4096, 8 * 4096, false, false},
	    {"disk, no writebacks", disk.path("out"), 0, 8 * 4096, false, false},
	    {"tmpfs", mem.path("out"), 4096, 8 * 4096, false, false},
	    {"tmpfs, as a test asks", mem.path("out"), 4096, 8 * 4096, true, true},
	};

	for (const auto &c : cases) {
		wtuning tune;
		tune.cpus = 1;	// no writer's thread beside it
		tune.writeback = c.writeback;
		tune.flushinmemory = c.inmemory;
		const int before = steadythreads();
		writer *w = wcreate(c.path.c_str(), 4096, tune);
		ASSERT_NE(w, nullptr);
		for (size_t n = 0; n < c.wrote; n += chunk.size())
			wwrite(w, chunk.data(), chunk.size());
		EXPECT_EQ(steadythreads(), before + (QUILLMTX_WTHREAD_EXPECTED && c.thread)) << c.what;
		EXPECT_EQ(wdrain(w), 0) << c.what;
		EXPECT_EQ(steadythreads(), before) << c.what << ": over once drained";
		EXPECT_EQ(wclose(w), 0) << c.what;
		EXPECT_EQ(slurp(c.path).size(), (c.wrote + chunk.size() - 1) / chunk.size() * chunk.size()) << c.what;
	}
}
#endif

// The thread goes on only while both sides worked at once for a fair
// share of the stretch looked at: more of it where the output is in
// memory, whose writes the run makes as fast itself.
TEST(stream, the_thread_pays_only_while_both_sides_work_at_once)
{
	const struct {
		uint64_t elapsed, runwait, threadwait;
		bool disk, inmemory;	// whether it pays there
	} cases[] = {
		{1000, 0, 0, true, true},	// both at work all the time
		{1000, 950, 0, false, false},	// the run waited for the thread
		{1000, 0, 950, false, false},	// the thread waited for blocks
		{1000, 450, 450, true, false},	// a tenth both: enough on a disk
		{1000, 460, 450, false, false},	// less than a tenth
		{1000, 850, 0, true, false},	// 15 %: a disk's, not tmpfs'
		{1000, 0, 800, true, true},	// a fifth: tmpfs' too
		{1000, 0, 810, true, false},
		{1000, 700, 700, false, false},	// both waits over the stretch
		{0, 0, 0, true, true},		// nothing seen yet: go on
	};
	for (const auto &c : cases) {
		wwaits w;
		w.elapsed = c.elapsed;
		w.runwait = c.runwait;
		w.threadwait = c.threadwait;
		EXPECT_EQ(wthreadpays(w, false), c.disk) << c.runwait << " / " << c.threadwait;
		EXPECT_EQ(wthreadpays(w, true), c.inmemory) << c.runwait << " / " << c.threadwait;
	}
}

// Where the thread does not plainly pay, the run tries two stretches on
// its own, keeps the thread unless the run alone was faster by a quarter
// in each, and tries again a while later.
TEST(stream, the_faster_of_thread_and_run_alone_is_kept_a_while)
{
	// Two stretches alone on trial; the run alone kept for eight, the
	// thread for 32.
	const std::string alone = "AA" + std::string(9, 'A') + "TA";
	const std::string thread = "AA" + std::string(33, 'T') + "A";
	const struct {
		const char *why;
		double threaded, alone;	// bytes a nanosecond of each
		bool pays;
		std::string modes;	// after each look: T thread, A alone
		double alone2;		// of every other stretch alone; 0: alone's
	} cases[] = {
		{"the thread pays", 1, 2, true, std::string(40, 'T'), 0},
		{"alone is faster", 1, 2, false, alone, 0},
		{"the thread is faster", 1, 0.5, false, thread, 0},
		{"alone is a little faster", 1, 1.2, false, thread, 0},
		{"alone by more than a quarter", 1, 1.3, false, alone, 0},
		// A busy machine's: one stretch alone let run fast, the next
		// not; faster on the whole, but not in each.
		{"alone faster in one stretch of two", 1, 3, false, thread, 1.1},
	};
	for (const auto &c : cases) {
		wchoice ch;
		std::string got;
		int alones = 0;
		for (size_t i = 0; i < c.modes.size(); i++) {
			wwaits s;
			s.elapsed = 1000;
			double rate = c.threaded;
			if (ch.alone)
				rate = c.alone2 > 0 && alones++ % 2 == 1 ? c.alone2 : c.alone;
			s.bytes = static_cast<uint64_t>(rate * 1000);
			wchoose(ch, s, c.pays);
			got += ch.alone ? 'A' : 'T';
		}
		EXPECT_EQ(got, c.modes) << c.why;
	}
}

#if defined(__linux__)
// Each look, in turn: the look whose number is `nolook` says the thread
// does not plainly pay (every look, where it is -1); the output's kind of
// every look is kept.
int looks, nolook;
bool lookinmemory;
bool
paysuntil(const wwaits &, bool inmemory)
{
	lookinmemory = inmemory;
	return ++looks != nolook && nolook != -1;
}

// The text the tests below write: numbered lines, so that a lost,
// doubled or moved piece shows where.
std::string
numbered(int from, int n)
{
	std::string s;
	for (int i = from; i < from + n; i++)
		s += "line " + std::to_string(i) + " of the combined listing\n";
	return s;
}

std::string
stored(const std::string &text)
{
	std::string s;
	for (char c : text) {
		if (c == '\n')
			s += '\r';
		s += c;
	}
	return s;
}

// The writes of the file, by who made them: the test's own thread (the
// run), or another (the writer's).
std::thread::id runner;
std::atomic<int> byrun, bythread;
ssize_t
watchwrite(int fd, const void *p, size_t n)
{
	(std::this_thread::get_id() == runner ? byrun : bythread)++;
	return os.write.real(fd, p, n);
}

// Where the run goes from the thread to writing for itself and back,
// every byte handed on before is written first, the ones it holds go
// next, in order, text and stored runs, short and long ones alike, and
// into room asked for past the buffer's edge, on a file and on a pipe
// whose reader is slow, where the thread's writes are still under way
// when the run would write its own; and a failure the thread met is still
// the stream's. The writes of a stretch with the thread are all the
// thread's, and those of a stretch alone the run's.
TEST(stream, going_from_the_thread_to_the_run_alone_and_back_keeps_every_byte_in_order)
{
	if (!QUILLMTX_WTHREAD_EXPECTED)
		GTEST_SKIP() << "this build has no writer's thread";
	tmpdir d;
	runner = std::this_thread::get_id();
	for (int at : {0, 1, 2, 3, 5, -1, -2}) {
		wtuning tune;
		tune.cpus = 2;
		tune.threadafter = 0;
		tune.lookevery = 2 * 4096;
		tune.pays = paysuntil;
		looks = 0;
		nolook = at == -2 ? -1 : at;
		// -2: the thread does not pay, and writes into a pipe that is
		// slow to be read.
		int fds[2] = {-1, -1};
		std::string piped;
		std::thread slow;
		writer *w;
		if (at == -2) {
			ASSERT_EQ(pipe(fds), 0);
			slow = std::thread([&] {
				char b[4096];
				ssize_t n = 0;
				do {
					struct timespec pause = {0, 1000000};
					nanosleep(&pause, nullptr);
					if (n > 0)
						piped.append(b, static_cast<size_t>(n));
				} while ((n = read(fds[0], b, sizeof b)) > 0 || (n == -1 && errno == EINTR));
			});
			w = wattach(fds[1], 4096, tune);
		} else
			w = wcreate(d.path("out").c_str(), 4096, tune);
		ASSERT_NE(w, nullptr);
		byrun = bythread = 0;
		os.write.now = watchwrite;
		std::string want;
		bool was = false, went = false, back = false;
		for (int i = 0; i < 5000; i += 10) {
			const std::string t = numbered(i, 10);
			if (i % 70 == 0) {
				// Stored into room asked for, which may go past
				// the buffer's edge, as the copier asks for it:
				// what is past it goes out in the next buffer.
				const std::string b = stored(t);
				size_t room;
				unsigned char *p = wreserve(w, b.size(), &room);
				ASSERT_NE(p, nullptr);
				memcpy(p, b.data(), b.size());
				wcommit(w, b.size());
				want += b;
			} else if (i % 30 == 0) {
				// A stored run, as a reader gives it; some as long
				// as the direct write takes.
				const std::string b = stored(i % 60 == 0 ? t + t + t + t + t + t : t);
				wrun(w, textrun{reinterpret_cast<const unsigned char *>(b.data()), b.size(), true});
				want += b;
			} else {
				wwrite(w, t.data(), t.size());
				want += stored(t);
			}
			const bool now = wthreaded(w);
			went = went || (was && !now);
			back = back || (went && now);
			was = was || now;
		}
		EXPECT_EQ(wclose(w), 0);
		os.write.now = os.write.real;
		if (at == -2) {
			slow.join();
			(void)close(fds[0]);
		}
		if (at == 0) {
			EXPECT_EQ(byrun, 0) << "the thread pays: every write is its own";
			EXPECT_GT(bythread, 0);
			continue;
		}
		EXPECT_TRUE(went) << "the thread left at look " << at << " of " << looks;
		if (at < 0) {
			EXPECT_TRUE(back) << "the thread taken up again, in " << looks << " looks";
		}
		EXPECT_GT(byrun, 0) << "the run alone writes for itself";
		EXPECT_GT(bythread, 0);
		EXPECT_TRUE((at == -2 ? piped : slurp(d.path("out"))) == want) << "the thread left at look " << at;
	}
	// The thread's failure, met before the run writes for itself, stays
	// the stream's.
	wtuning tune;
	tune.cpus = 2;
	tune.threadafter = 0;
	tune.lookevery = 4096;
	tune.pays = paysuntil;
	looks = 0;
	nolook = -1;
	writer *w = wcreate("/dev/full", 4096, tune);
	ASSERT_NE(w, nullptr);
	const std::string t = numbered(0, 1000);
	wwrite(w, t.data(), t.size());
	errno = 0;
	EXPECT_EQ(wclose(w), -1);
	EXPECT_EQ(errno, ENOSPC);
}

// The thread is had only where the process may use more than one
// processor: the ones it is allowed (as taskset gives them), not the
// machine's.
TEST(stream, the_thread_counts_the_processors_the_run_may_use)
{
	if (!QUILLMTX_WTHREAD_EXPECTED)
		GTEST_SKIP() << "this build has no writer's thread";
	cpu_set_t was, one, two;
	ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
	if (CPU_COUNT(&was) < 2)
		GTEST_SKIP() << "this test may use only one processor";
	CPU_ZERO(&one);
	CPU_ZERO(&two);
	for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; c++)
		if (CPU_ISSET(c, &was)) {
			if (n == 0)
				CPU_SET(c, &one);
			CPU_SET(c, &two);
			n++;
		}
	tmpdir d;
	const std::string t = numbered(0, 1000);
	for (const cpu_set_t *set : {&one, &two}) {
		ASSERT_EQ(sched_setaffinity(0, sizeof *set, set), 0);
		wtuning tune;	// cpus 0: as the system says
		tune.threadafter = 0;
		writer *w = wcreate(d.path("out").c_str(), 4096, tune);
		ASSERT_NE(w, nullptr);
		wwrite(w, t.data(), t.size());
		const bool threaded = wthreaded(w);
		EXPECT_EQ(wclose(w), 0);
		ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
		EXPECT_EQ(threaded, set == &two) << CPU_COUNT(set) << " processors allowed";
		EXPECT_TRUE(slurp(d.path("out")) == stored(t));
	}
}

// Each side's wait is its own: a thread held up by a slow reader of a
// pipe makes the run wait, a run slow to fill its buffers makes the
// thread wait; and a look is told whether the output is on tmpfs, as
// the file system of the descriptor says.
TEST(stream, each_side_counts_its_own_waits)
{
	if (!QUILLMTX_WTHREAD_EXPECTED)
		GTEST_SKIP() << "this build has no writer's thread";
	const std::string piece(4096, 'x');
	wtuning tune;
	tune.cpus = 2;
	tune.threadafter = 0;
	tune.lookevery = 0;	// the thread is kept throughout
	{
		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		std::thread slow([&] {
			char b[4096];
			ssize_t n;
			do {
				struct timespec ms = {0, 1000000};
				nanosleep(&ms, nullptr);
			} while ((n = read(fds[0], b, sizeof b)) > 0 || (n == -1 && errno == EINTR));
		});
		writer *w = wattach(fds[1], 4096, tune);
		ASSERT_NE(w, nullptr);
		for (int i = 0; i < 60; i++)
			wwrite(w, piece.data(), piece.size());
		const wwaits s = wthreadwaits(w);
		EXPECT_EQ(wclose(w), 0);
		slow.join();
		(void)close(fds[0]);
		EXPECT_GT(s.runwait, s.elapsed / 2) << "the run waited for the thread";
		EXPECT_LT(s.threadwait, s.elapsed / 4);
	}
	{
		writer *w = wattach(open("/dev/null", O_WRONLY | O_CLOEXEC), 4096, tune);
		ASSERT_NE(w, nullptr);
		for (int i = 0; i < 40; i++) {
			struct timespec ms = {0, 1000000};
			nanosleep(&ms, nullptr);
			wwrite(w, piece.data(), piece.size());
		}
		const wwaits s = wthreadwaits(w);
		EXPECT_EQ(wclose(w), 0);
		EXPECT_GT(s.threadwait, s.elapsed / 2) << "the thread waited for the run";
		EXPECT_LT(s.runwait, s.elapsed / 4);
	}
	tune.lookevery = 4096;
	tune.pays = paysuntil;
	struct statfs shm;
	tmpdir d;
	std::vector<std::string> dirs = {d.dir};
	if (statfs("/dev/shm", &shm) == 0 && shm.f_type == 0x01021994)
		dirs.push_back("/dev/shm");
	for (const std::string &dir : dirs) {
		struct statfs fs;
		ASSERT_EQ(statfs(dir.c_str(), &fs), 0);
		tmpdir here(dir);
		looks = 0;
		nolook = 0;
		lookinmemory = fs.f_type != 0x01021994;
		writer *w = wcreate(here.path("out").c_str(), 4096, tune);
		ASSERT_NE(w, nullptr);
		for (int i = 0; i < 8; i++)
			wwrite(w, piece.data(), piece.size());
		EXPECT_EQ(wclose(w), 0);
		EXPECT_GT(looks, 0);
		EXPECT_EQ(lookinmemory, fs.f_type == 0x01021994) << dir;
	}
}
#endif

// The banner shows the time of the run as the local clock has it.
TEST(clock, local_time_follows_tz)
{
	const int64_t apr9_2039 = 702851985;	// Thu Apr  9 20:39:45 1992 UTC
	const struct {
		const char *tz;
		int hour, wday;
	} cases[] = {{"UTC", 20, 4}, {"UTC-2", 22, 4}, {"UTC-5", 1, 5}, {"UTC+12", 8, 4}};
	std::tm tm{};

	for (const auto &c : cases) {
		setenv("TZ", c.tz, 1);
		ASSERT_TRUE(sys_localtime(apr9_2039, &tm)) << c.tz;
		EXPECT_EQ(tm.tm_hour, c.hour) << c.tz;
		EXPECT_EQ(tm.tm_wday, c.wday) << c.tz;
	}
	unsetenv("TZ");
}

}	// namespace
