// rand_s, for names no other program can guess.
#define _CRT_RAND_S
#include "textio/sysfile.h"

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
	st->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
	    GetFileType(h) == FILE_TYPE_DISK;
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
sys_target(const char *path)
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

// The new file's name and descriptor, for the console handler.
static char *newname;
static int newfd = -1;
static volatile LONG armed;

int
sys_newfile(const char *path)
{
	static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
	size_t n = strlen(path);
	unsigned r;
	int fd = -1;

	// A name that ends in a separator or a drive, or none at all, names
	// no file that a new one could replace.
	if (n == 0 || path[n - 1] == '\\' || path[n - 1] == '/' || path[n - 1] == ':') {
		errno = EISDIR;
		return -1;
	}
	if (newname != nullptr) {
		errno = EBUSY;
		return -1;
	}
	if ((newname = static_cast<char *>(malloc(n + 8))) == nullptr)
		return -1;
	memcpy(newname, path, n);
	newname[n] = '.';
	newname[n + 7] = '\0';
	for (int tries = 0; tries < 100 && fd == -1; tries++) {
		for (int i = 1; i <= 6; i++) {
			if (rand_s(&r) != 0)
				r = static_cast<unsigned>(GetTickCount() * 2654435761u + i);
			newname[n + i] = digits[r % 36];
		}
		fd = _open(newname, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
		    _S_IREAD | _S_IWRITE);
		if (fd == -1 && errno != EEXIST)
			break;
	}
	if (fd == -1) {
		free(newname);
		newname = nullptr;
		return -1;
	}
	newfd = fd;
	InterlockedExchange(&armed, 1);
	return fd;
}

int
sys_setmeta(int fd, const sys_stat *like)
{
	// The only permission a Windows file has is read-only, which would
	// keep the next run from replacing it; nothing to set.
	(void)fd;
	(void)like;
	return 0;
}

static int
forget(int r)
{
	InterlockedExchange(&armed, 0);
	newfd = -1;
	free(newname);
	newname = nullptr;
	return r;
}

int
sys_putinplace(const char *path)
{
	if (newname == nullptr)
		return -1;
	// Fails, and leaves both files, while another program holds the
	// old one open without sharing its deletion.
	if (MoveFileExA(newname, path, MOVEFILE_REPLACE_EXISTING) == 0)
		return -1;
	return forget(0);
}

int
sys_dropnew()
{
	if (newname == nullptr)
		return 0;
	return forget(DeleteFileA(newname) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1);
}

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed or the
// console is closed; the process ends when it returns FALSE. An open file
// cannot be deleted, so the new file is closed first.
static BOOL WINAPI
onconsole(DWORD event)
{
	(void)event;
	if (InterlockedExchange(&armed, 0) != 0) {
		(void)_close(newfd);
		(void)DeleteFileA(newname);
	}
	return FALSE;
}

void
sys_catchsignals()
{
	(void)SetConsoleCtrlHandler(onconsole, TRUE);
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
	if (_setmode(1, _O_BINARY) == -1)
		return -1;
	return 1;
}

bool
sys_localtime(int64_t t, std::tm *out)
{
	__time64_t tt = t;

	_tzset();
	return _localtime64_s(out, &tt) == 0;
}
