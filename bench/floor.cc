// The floor of the benchmark: what any copy of the listings must pay, and
// no more. Reads quillmtx.cfg as quillmtx does, creates (or truncates) the
// combined listing, then reads each listing into one page-aligned buffer
// of the size quillmtx reads with and writes what it read, looking at no
// byte of it. No banner, no counting, no rules.
//   floor [OUT]     OUT instead of the configuration's first value
// A listing that cannot be opened is skipped; any failure to read, write
// or close gives status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

enum { BUFSIZE = 256 * 1024 };

static unsigned char *buf;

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

// Copies one listing; false on a read or write failure.
static bool
copy(int out, const char *path)
{
	int in = open(path, O_RDONLY | O_CLOEXEC);
	ssize_t r;
	bool ok = true;

	if (in == -1)
		return true;
	while ((r = read(in, buf, BUFSIZE)) != 0) {
		if (r == -1 && errno == EINTR)
			continue;
		if (r == -1 || !writeall(out, buf, static_cast<size_t>(r))) {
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
	std::string cfg, name;
	int fd, out = -1, values = 0;
	ssize_t r;
	bool ok = true;

	if (posix_memalign(reinterpret_cast<void **>(&buf), static_cast<size_t>(sysconf(_SC_PAGESIZE)),
	        BUFSIZE) != 0)
		return 1;
	if ((fd = open("quillmtx.cfg", O_RDONLY | O_CLOEXEC)) == -1)
		return 1;
	while ((r = read(fd, buf, BUFSIZE)) > 0)
		cfg.append(reinterpret_cast<char *>(buf), static_cast<size_t>(r));
	(void)close(fd);
	for (size_t at = 0, lf; at < cfg.size(); at = lf + 1) {
		if ((lf = cfg.find('\n', at)) == std::string::npos)
			lf = cfg.size();
		name.assign(cfg, at, lf - at);
		if (!name.empty() && name.back() == '\r')
			name.pop_back();
		if (!name.empty() && name[0] == '/')
			continue;
		if (values == 0) {
			out = open(argc > 1 ? argv[1] : name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
			    0666);
			if (out == -1)
				return 1;
		} else if (values >= 2 && !copy(out, name.c_str()))
			ok = false;
		values++;
	}
	if (out == -1 || close(out) != 0)
		ok = false;
	return ok ? 0 : 1;
}
