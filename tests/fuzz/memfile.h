// In-memory files for the fuzz targets: the streams open them by path like
// any file, so the real open, read, write and seek paths are exercised.
#ifndef QUILLMTX_MEMFILE_H
#define QUILLMTX_MEMFILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

struct memfile {
	int fd;
	std::string path;

	memfile()
	{
		fd = memfd_create("quillmtx-fuzz", 0);
		if (fd < 0)
			abort();
		path = "/proc/self/fd/" + std::to_string(fd);
	}
	void set(const unsigned char *p, size_t n)
	{
		if (ftruncate(fd, 0) != 0 || pwrite(fd, p, n, 0) != static_cast<ssize_t>(n))
			abort();
	}
	std::string get() const
	{
		std::string s(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
		if (pread(fd, &s[0], s.size(), 0) != static_cast<ssize_t>(s.size()))
			abort();
		return s;
	}
};

#endif
