// rand_s, for names no other program can guess.
#define _CRT_RAND_S
#include "platform/file.h"
#include "platform/shared.h"
#include "platform/win/names.h"
#include "platform/win/winerr.h"

#include <fcntl.h>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The C runtime's low-level calls, always in binary mode: the text-mode
// rules are the streams' own, so the bytes stored match every other build.

int
sys_openr(const char *path, sys_stat *st)
{
	// Shared as the runtime's _open shares, but opened by the system's
	// own call, so that its reason is mapped along the run's line
	// (winerr.cc): a file another program holds is no missing one.
	HANDLE h = CreateFileW(winname(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
	    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	DWORD e;
	int fd;

	// A listing that an older run's configuration named in the ANSI
	// code page, though its bytes read as UTF-8 too, is still found.
	if (h == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_NOT_FOUND ||
	    GetLastError() == ERROR_PATH_NOT_FOUND) && winname_two(path))
		h = CreateFileW(winname_ansi(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
		    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		errno = winerrno(GetLastError());
		return -1;
	}
	if ((fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY | _O_NOINHERIT)) == -1) {
		(void)CloseHandle(h);
		errno = EMFILE;
		return -1;
	}
	if (!sys_statfd(fd, st)) {
		e = GetLastError();
		(void)_close(fd);
		errno = winerrno(e);
		return -1;
	}
	return fd;
}

static bool dosdevice(const char *path, char *base);

// The console named as the output (CON, CONOUT$) where the run has none
// to write to: a task of Task Scheduler, a program started detached.
static bool
noconsole(const char *path)
{
	char base[8];
	HANDLE h;

	if (!dosdevice(path, base) || (strcmp(base, "CON") != 0 && strcmp(base, "CONOUT$") != 0))
		return false;
	h = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return true;
	(void)CloseHandle(h);
	return false;
}

int
sys_openw(const char *path)
{
	// Shared for deletion, so that the new file can still be moved over
	// it while the run holds it open.
	std::wstring name = winname(path);
	HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
	    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
	    FILE_ATTRIBUTE_NORMAL, nullptr);
	BY_HANDLE_FILE_INFORMATION info;
	int fd;

	if (h == INVALID_HANDLE_VALUE) {
		// The runtime's own open says why, in its words.
		if ((fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE)) == -1) {
			fixinuse();
			if (noconsole(path))
				errno = SYS_ENOCONSOLE;
		}
		return fd;
	}
	// A read-only file is the sysop's word that it is not to be
	// written, and a shell's copy or > refuses it: so does the run,
	// wherever the system let the open through (a share, or wine run
	// by root, which looks at the permissions alone).
	if (GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
	    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
		(void)CloseHandle(h);
		errno = EACCES;
		return -1;
	}
	if ((fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT)) == -1) {
		(void)CloseHandle(h);
		errno = EMFILE;
	}
	return fd;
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
	st->device = false;
	st->nlink = info.nNumberOfLinks;
	st->size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
	st->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
	st->uid = st->gid = 0;
	return true;
}

// The names that mean a device in every directory, whatever follows
// them after a dot: NUL, CON, PRN, AUX, COM1-9, LPT1-9, in any case. The
// last part of `path`, up to its first dot and without the spaces before
// it, goes to `base` (upper case, at most 8 bytes and a null).
static bool
dosdevice(const char *path, char *base)
{
	static const char *const names[] = {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"};
	const char *p = path, *end;
	size_t n;

	for (const char *q = path; *q != '\0'; q++)
		if (*q == '\\' || *q == '/' || *q == ':')
			p = q + 1;
	for (end = p; *end != '\0' && *end != '.'; end++)
		;
	while (end > p && end[-1] == ' ')
		end--;
	if ((n = static_cast<size_t>(end - p)) == 0 || n > 7)
		return false;
	for (size_t i = 0; i < n; i++)
		base[i] = static_cast<char>(p[i] >= 'a' && p[i] <= 'z' ? p[i] - 'a' + 'A' : p[i]);
	base[n] = '\0';
	for (const char *name : names)
		if (strcmp(base, name) == 0)
			return true;
	return n == 4 && (memcmp(base, "COM", 3) == 0 || memcmp(base, "LPT", 3) == 0) &&
	    base[3] >= '1' && base[3] <= '9';
}

// Devices and pipes have no volume and file index. Their identities are
// kept apart from every file's (a volume serial has 32 bits) and from
// each other's: a device looked at by its name is known by that name, so
// that NUL, nul and NUL.TXT are one; one looked at through an open
// descriptor, by the handle, which no other open file shares while it
// is open.
static const uint64_t byname = uint64_t{2} << 32, byhandle = uint64_t{1} << 32;

static void
devicestat(sys_stat *st, uint64_t dev, uint64_t ino)
{
	*st = sys_stat{};
	st->regular = false;
	st->device = true;
	st->nlink = 1;
	st->mode = 0666;
	st->dev = dev;
	st->ino = ino;
}

// The identity of a device by name: the device's own name for the names
// every directory has, else the whole path, in upper case.
static uint64_t
nameid(const char *path)
{
	char base[8];
	const char *p = dosdevice(path, base) ? base : path;
	uint64_t h = 14695981039346656037u;

	for (; *p != '\0'; p++) {
		unsigned char c = static_cast<unsigned char>(*p);
		h = (h ^ (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)) * 1099511628211u;
	}
	return h;
}

bool
sys_statfd(int fd, sys_stat *st)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));

	if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
		devicestat(st, byhandle, reinterpret_cast<uintptr_t>(h));
		return true;
	}
	return fromhandle(h, st);
}

bool
sys_statpath(const char *path, sys_stat *st)
{
	// Opened for no access at all, only to be looked at; directories
	// need the backup flag to open.
	HANDLE h = CreateFileW(winname(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	char base[8];
	bool ok;

	if (h == INVALID_HANDLE_VALUE) {
		// A device that will not be opened so (the console, a
		// printer port not there) is a device all the same: written
		// where it is, or not at all, never replaced by a new file.
		if (!dosdevice(path, base))
			return false;
		devicestat(st, byname, nameid(path));
		return true;
	}
	if (GetFileType(h) != FILE_TYPE_DISK) {
		devicestat(st, byname, nameid(path));
		ok = true;
	} else
		ok = fromhandle(h, st);
	(void)CloseHandle(h);
	return ok;
}

char *
sys_resolvelinks(const char *path)
{
	// Links are rare on Windows file systems, and MoveFileEx replaces a
	// link itself; the path is used as written.
	return _strdup(path);
}

int
sys_lock(int fd, int seconds)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	long tries = seconds * 50L;
	OVERLAPPED at{};

	// A byte far past any listing's end: Windows' locks keep other
	// handles from the bytes they cover, and readers must still read.
	at.Offset = 0xffffffffu;
	at.OffsetHigh = 0x7fffffffu;
	if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK)
		return 0;
	for (;;) {
		if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0)
			return 0;
		if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
			return 0;
		if (tries-- <= 0) {
			errno = EWOULDBLOCK;
			return -1;
		}
		Sleep(20);
	}
}

char *
sys_cwd()
{
	return _getcwd(nullptr, 0);
}

char *
sys_othercase(const char *path)
{
	// Names differ in more than their capitals here.
	(void)path;
	return nullptr;
}

bool
sys_tworeadings(const char *path)
{
	return winname_two(path);
}

int64_t
sys_freespace(int fd)
{
	// The room the run's user may still take (quotas counted) in the
	// folder of the file this descriptor holds, named from its handle.
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	ULARGE_INTEGER mine, all, left;
	std::wstring path(MAX_PATH, L'\0');
	DWORD n;

	if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK)
		return -1;
	for (;;) {
		n = GetFinalPathNameByHandleW(h, &path[0], static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
		if (n == 0)
			return -1;
		if (n < path.size())
			break;
		path.resize(n);
	}
	path.resize(n);
	size_t slash = path.find_last_of(L'\\');
	if (slash == std::wstring::npos)
		return -1;
	path.resize(slash + 1);
	if (GetDiskFreeSpaceExW(path.c_str(), &mine, &all, &left) == 0)
		return -1;
	return mine.QuadPart > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(mine.QuadPart);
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
	int r = _read(fd, buf, k);

	if (r == -1)
		fixinuse();
	return r;
}

// One write call, of at most a gigabyte, by the system's own call: the
// runtime's _write takes a short write for a failure and, under wine,
// names it EINVAL, where the next write would have said the disk is full.
// A write that moves no byte onto a disk file is a full disk, as the
// Microsoft runtime's _write says too.
static long
writesome(int fd, const void *buf, size_t n)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	DWORD k = n > 0x40000000 ? 0x40000000u : static_cast<DWORD>(n), done = 0;

	if (h == INVALID_HANDLE_VALUE) {
		errno = EBADF;
		return -1;
	}
	if (WriteFile(h, buf, k, &done, nullptr) == 0) {
		seterrno(GetLastError());
		return -1;
	}
	if (done == 0 && k > 0) {
		errno = GetFileType(h) == FILE_TYPE_DISK ? ENOSPC : EIO;
		return -1;
	}
	return static_cast<long>(done);
}

int
sys_write(int fd, const void *buf, size_t n)
{
	return writeall(fd, buf, n, writesome);
}

int64_t
sys_seek(int fd, int64_t off, int whence)
{
	// A character device has no place to move to, and a seek there is
	// no failure, as on Linux's /dev/null: the banner's totals, put back
	// in place, go to NUL like the rest.
	if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_CHAR)
		return 0;
	return _lseeki64(fd, off, whence);
}

int
sys_close(int fd)
{
	return _close(fd);
}

// The system writes back as it sees fit; the build has no thread to
// give a processor to either.
int
sys_writeback(int, int64_t, int64_t)
{
	return 0;
}

bool
sys_inmemory(int)
{
	// A RAM disk cannot be told from a disk here; the writer has no
	// thread on Windows in any case.
	return false;
}

int
sys_cpus()
{
	DWORD_PTR mine, all;
	int n = 0;

	if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all))
		for (; mine != 0; mine &= mine - 1)
			n++;
	return n > 0 ? n : 1;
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

bool
sys_entropy(unsigned char *buf, size_t n)
{
	unsigned r;

	for (size_t i = 0; i < n; i++) {
		if (rand_s(&r) != 0)
			return false;
		buf[i] = static_cast<unsigned char>(r);
	}
	return true;
}
