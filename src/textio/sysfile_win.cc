#include "textio/sysfile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

// The C runtime's low-level calls, always in binary mode: the text-mode
// rules are the streams' own, so the bytes stored match every other build.

int
sys_openr(const char *path)
{
	return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int
sys_openw(const char *path)
{
	return _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool
sys_regular(int fd)
{
	struct _stat64 st;

	return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

// Windows gives a file its identity by volume and file index.
static bool
identity(int fd, BY_HANDLE_FILE_INFORMATION *info)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));

	return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

bool
sys_same(int fd1, int fd2)
{
	BY_HANDLE_FILE_INFORMATION a, b;

	if (!identity(fd1, &a) || !identity(fd2, &b))
		return false;
	return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
	       a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

int
sys_truncate(int fd)
{
	return _chsize_s(fd, 0) == 0 ? 0 : -1;
}

long
sys_read(int fd, void *buf, size_t n)
{
	unsigned k = n > 0x40000000 ? 0x40000000u : static_cast<unsigned>(n);

	return _read(fd, buf, k);
}

int
sys_write(int fd, const void *buf, size_t n)
{
	const char *p = static_cast<const char *>(buf);
	int r;

	while (n > 0) {
		r = _write(fd, p, n > 0x40000000 ? 0x40000000u : static_cast<unsigned>(n));
		if (r <= 0)
			return -1;
		p += r;
		n -= static_cast<size_t>(r);
	}
	return 0;
}

int64_t
sys_seek(int fd, int64_t off, int whence)
{
	int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;

	return _lseeki64(fd, off, w);
}

int
sys_close(int fd)
{
	return _close(fd);
}

bool
sys_isatty(int fd)
{
	return _isatty(fd) != 0;
}

int
sys_stdout()
{
	// The runtime starts it in its own text mode, which would add a
	// carriage return before every line feed the stream has already
	// stored as CR LF, giving CR CR LF.
	_setmode(1, _O_BINARY);
	return 1;
}

bool
sys_localtime(int64_t t, std::tm *out)
{
	__time64_t tt = t;

	_tzset();
	return _localtime64_s(out, &tt) == 0;
}
