#include "platform/shared.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

int
writeall(int fd, const void *buf, size_t n, long (*writesome)(int, const void *, size_t))
{
	const char *p = static_cast<const char *>(buf);
	long r;

	while (n > 0) {
		if ((r = writesome(fd, p, n)) <= 0)
			return -1;
		p += r;
		n -= static_cast<size_t>(r);
	}
	return 0;
}

sys_newfile *
newfile_alloc(const char *path, const char *seps)
{
	size_t n = strlen(path);
	sys_newfile *nf;

	if (n == 0 || strchr(seps, path[n - 1]) != nullptr) {
		errno = EISDIR;
		return nullptr;
	}
	if ((nf = static_cast<sys_newfile *>(malloc(sizeof *nf))) == nullptr)
		return nullptr;
	if ((nf->name = static_cast<char *>(malloc(n + 8))) == nullptr) {
		free(nf);
		return nullptr;
	}
	memcpy(nf->name, path, n);
	memcpy(nf->name + n, ".XXXXXX", 8);
	nf->fill = n + 1;
	nf->fd = -1;
	nf->own = nullptr;
	nf->readfd = -1;
	nf->keep = -1;
	nf->unnamed = false;
	nf->linked = false;
	nf->beside = true;
	return nf;
}

int
newfile_shorten(sys_newfile *nf, const char *seps)
{
	size_t n = nf->fill - 1, dir = n;
	char *s;

	while (dir > 0 && strchr(seps, nf->name[dir - 1]) == nullptr)
		dir--;
	if ((s = static_cast<char *>(malloc(dir + 10))) == nullptr)
		return -1;
	memcpy(s, nf->name, dir);
	memcpy(s + dir, ".qmXXXXXX", 10);
	free(nf->name);
	nf->name = s;
	nf->fill = dir + 3;
	return 0;
}

void
newfile_free(sys_newfile *nf)
{
	free(nf->name);
	free(nf);
}

void
newfile_fill(sys_newfile *nf)
{
	// One case only: a Windows name is the same in either, and a name
	// that differs in case alone would be taken.
	static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
	static uint64_t mix;
	unsigned char r[6];

	if (!sys_entropy(r, sizeof r)) {
		// No two calls alike, nor two runs: the clock moves, and the
		// count and where the name lies go in too.
		auto now = std::chrono::steady_clock::now().time_since_epoch().count();
		mix = mix * 6364136223846793005u + static_cast<uint64_t>(now) +
		    reinterpret_cast<uintptr_t>(nf->name) + 1442695040888963407u;
		for (size_t i = 0; i < sizeof r; i++)
			r[i] = static_cast<unsigned char>(mix >> (8 * i + 13));
	}
	for (size_t i = 0; i < sizeof r; i++)
		nf->name[nf->fill + i] = digits[r[i] % (sizeof digits - 1)];
}

// The folder that holds a POSIX path: "." for a bare name, "/" for one
// at the root.
std::string
dirof(const char *path)
{
	const char *slash = strrchr(path, '/');

	if (slash == nullptr)
		return ".";
	if (slash == path)
		return "/";
	return std::string(path, static_cast<size_t>(slash - path));
}
