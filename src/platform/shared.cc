#include "platform/shared.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
