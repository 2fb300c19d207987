// The floor of the benchmark: the least any program can do that reads the
// listings and replaces the combined listing so that yesterday's survives
// a power cut. Reads quillmtx.cfg as quillmtx does, reads each listing
// into one page-aligned buffer of the size quillmtx reads with, and writes
// SIZE bytes in all (the size of the combined listing quillmtx makes from
// the same listings) into a new file beside OUT, which is fsynced, closed
// and renamed over OUT. It looks at no byte: what it read goes out as it
// is, up to SIZE; if SIZE is more than it read, the rest is the buffer
// written again, whole buffers and one short piece.
//   floor OUT [SIZE]     SIZE omitted: as many bytes as it read
// Its two halves apart, the limits of a run that reads on one processor
// while it writes on another:
//   floor -r             reads the listings as above and writes nothing
//   floor -w OUT SIZE    reads no listing: writes SIZE bytes from its
//                        buffer, hot in the cache, then syncs and renames;
//                        as fast as a write can be made to reach a disk:
//                        its writeback started every 8 MiB, and waited
//                        for beside the writes by a thread of its own
//                        (as quillmtx's writer does), so that the sync
//                        finds only the last stretch left
// A listing that cannot be opened is skipped; any failure to read, write,
// sync, close or rename gives status 1 and removes the new file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

enum { BUFSIZE = 256 * 1024 };

static unsigned char *buf;
static unsigned long long want;	// bytes still to write
static bool sized;		// false: write what is read, no more, no less

static bool
writeall(int fd, const unsigned char *p, size_t n)
{
	ssize_t r;

	while (n > 0) {
		if ((r = write(fd, p, n)) == -1 && errno == EINTR)
			continue;
		if (r <= 0)
			return false;
		p += r;
		n -= static_cast<size_t>(r);
	}
	return true;
}

// -w's writeback and its waits beside the writes.
static bool early;
static unsigned long long wrote, wbfrom;
static std::mutex mu;
static std::condition_variable cv;
static unsigned long long asked, waited;
static bool quit;

static void
waiter(int fd)
{
	std::unique_lock<std::mutex> lk(mu);
	unsigned long long a;

	for (;;) {
		cv.wait(lk, [] { return asked != waited || quit; });
		if (asked == waited)
			return;
		a = asked;
		lk.unlock();
#if defined(__linux__)
		(void)fdatasync(fd);
#endif
		lk.lock();
		waited = a;
	}
}

static void
writtenearly(int fd, size_t n)
{
	wrote += n;
	if (wrote - wbfrom < (8u << 20))
		return;
#if defined(__linux__)
	(void)sync_file_range(fd, static_cast<off_t>(wbfrom), static_cast<off_t>(wrote - wbfrom), SYNC_FILE_RANGE_WRITE);
#endif
	wbfrom = wrote;
	{
		std::lock_guard<std::mutex> g(mu);
		asked++;
	}
	cv.notify_one();
}

// Writes up to n of the bytes at p, as many as SIZE still allows.
static bool
put(int fd, const unsigned char *p, size_t n)
{
	if (sized && n > want)
		n = static_cast<size_t>(want);
	if (sized)
		want -= n;
	if (!writeall(fd, p, n))
		return false;
	if (early)
		writtenearly(fd, n);
	return true;
}

// Copies one listing, or only reads it; false on a read or write
// failure.
static bool
copy(int out, const char *path, bool readonly)
{
	int in = open(path, O_RDONLY | O_CLOEXEC);
	ssize_t r;
	bool ok = true;

	if (in == -1)
		return true;
	while ((r = read(in, buf, BUFSIZE)) != 0) {
		if (r == -1 && errno == EINTR)
			continue;
		if (r == -1 || (!readonly && !put(out, buf, static_cast<size_t>(r)))) {
			ok = false;
			break;
		}
	}
	(void)close(in);
	return ok;
}

int
main(int argc, char **argv)
{
	std::string cfg, name, tmp;
	int fd, out = -1, values = 0;
	ssize_t r;
	bool ok = true, readonly = false, writeonly = false;

	if (argc >= 2 && strcmp(argv[1], "-r") == 0 && argc == 2)
		readonly = true;
	else if (argc >= 2 && strcmp(argv[1], "-w") == 0 && argc == 4)
		writeonly = true;
	else if (argc < 2 || argc > 3 || argv[1][0] == '-') {
		fprintf(stderr, "usage: floor OUT [SIZE] | floor -r | floor -w OUT SIZE\n");
		return 2;
	}
	if (readonly || writeonly) {
		argv++;
		argc--;
	}
	if (argc == 3) {
		char *end;

		errno = 0;
		want = strtoull(argv[2], &end, 10);
		if (errno != 0 || end == argv[2] || *end != '\0' || argv[2][0] == '-') {
			fprintf(stderr, "floor: bad size %s\n", argv[2]);
			return 2;
		}
		sized = true;
	}
	if (posix_memalign(reinterpret_cast<void **>(&buf), static_cast<size_t>(sysconf(_SC_PAGESIZE)),
	        BUFSIZE) != 0)
		return 1;
	// What -w writes: its pages touched here, as a run's buffer is.
	memset(buf, 'x', BUFSIZE);
	if ((fd = open("quillmtx.cfg", O_RDONLY | O_CLOEXEC)) == -1)
		return 1;
	while ((r = read(fd, buf, BUFSIZE)) > 0)
		cfg.append(reinterpret_cast<char *>(buf), static_cast<size_t>(r));
	(void)close(fd);
	// The new file beside the output, so that the rename stays within
	// one file system; made as a shell's redirection would make it (0666
	// less the umask), not 0600 as from mkstemp.
	if (readonly)
		out = open("/dev/null", O_WRONLY | O_CLOEXEC);
	tmp = std::string(readonly ? "" : argv[1]) + ".floor." + std::to_string(getpid());
	if (!readonly && (out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) == -1)
		return 1;
	for (size_t at = 0, lf; at < cfg.size(); at = lf + 1) {
		if ((lf = cfg.find('\n', at)) == std::string::npos)
			lf = cfg.size();
		name.assign(cfg, at, lf - at);
		if (!name.empty() && name.back() == '\r')
			name.pop_back();
		if (!name.empty() && name[0] == '/')
			continue;
		if (values >= 2 && !writeonly && !copy(out, name.c_str(), readonly))
			ok = false;
		values++;
	}
	if (readonly)
		return ok && close(out) == 0 ? 0 : 1;
	std::thread w;
	if (writeonly) {
		early = true;
		w = std::thread(waiter, out);
	}
	// The bytes the combined listing holds beyond what was read.
	while (ok && sized && want > 0)
		ok = put(out, buf, BUFSIZE);
	if (writeonly) {
		{
			std::lock_guard<std::mutex> g(mu);
			quit = true;
		}
		cv.notify_one();
		w.join();
	}
	if (ok && fsync(out) != 0)
		ok = false;
	if (close(out) != 0)
		ok = false;
	if (ok && rename(tmp.c_str(), argv[1]) != 0)
		ok = false;
	if (!ok)
		(void)unlink(tmp.c_str());
	return ok ? 0 : 1;
}
