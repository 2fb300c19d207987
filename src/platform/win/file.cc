#include "platform/file.h"
#include "platform/shared.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The C runtime's low-level calls, always in binary mode: the text-mode
// rules are the streams' own, so the bytes stored match every other build.

int
sys_openr(const char *path, sys_stat *st)
{
	int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);

	if (fd != -1 && !sys_statfd(fd, st)) {
		(void)_close(fd);
		return -1;
	}
	return fd;
}

int
sys_openw(const char *path)
{
	return _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// Windows gives a file its identity by volume and file index, and counts
// its names there too.
static bool
fromhandle(HANDLE h, sys_stat *st)
{
	BY_HANDLE_FILE_INFORMATION info;

	if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0)
		return false;
	st->dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
	st->regular = !st->dir && GetFileType(h) == FILE_TYPE_DISK;
	st->dev = info.dwVolumeSerialNumber;
	st->ino = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
	st->nlink = info.nNumberOfLinks;
	st->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
	st->uid = st->gid = 0;
	return true;
}

bool
sys_statfd(int fd, sys_stat *st)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));

	if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
		// A device or a pipe has no file index to tell it by.
		*st = sys_stat{};
		st->nlink = 1;
		st->ino = reinterpret_cast<uintptr_t>(h);
		return true;
	}
	return fromhandle(h, st);
}

bool
sys_statpath(const char *path, sys_stat *st)
{
	// Opened for no access at all, only to be looked at; directories
	// need the backup flag to open.
	HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	bool ok;

	if (h == INVALID_HANDLE_VALUE)
		return false;
	ok = fromhandle(h, st);
	CloseHandle(h);
	return ok;
}

char *
sys_resolvelinks(const char *path)
{
	// Links are rare on Windows file systems, and MoveFileEx replaces a
	// link itself; the path is used as written.
	return _strdup(path);
}

bool
sys_writable(const char *path)
{
	return _access(path, 2) == 0;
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

// One write call, of at most a gigabyte, which the runtime's int counts
// can hold.
static long
writesome(int fd, const void *buf, size_t n)
{
	return _write(fd, buf, n > 0x40000000 ? 0x40000000u : static_cast<unsigned>(n));
}

int
sys_write(int fd, const void *buf, size_t n)
{
	return writeall(fd, buf, n, writesome);
}

int64_t
sys_seek(int fd, int64_t off, int whence)
{
	return _lseeki64(fd, off, whence);
}

int
sys_close(int fd)
{
	return _close(fd);
}

int
sys_stdout()
{
	// The runtime starts it in its own text mode, which would add a
	// carriage return before every line feed the stream has already
	// stored as CR LF, giving CR CR LF.
	if (_setmode(1, _O_BINARY) == -1)
		return -1;
	return 1;
}

int
sys_stderr()
{
	// Binary too: the lines end in a line feed alone, as on every
	// other build. A descriptor that is not open fails here.
	if (_setmode(2, _O_BINARY) == -1)
		return -1;
	return 2;
}

bool
sys_dospaths()
{
	return true;
}
