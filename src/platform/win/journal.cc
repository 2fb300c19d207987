// The journal's calls on Windows (platform/journal.h): the journal file
// itself, positioned reads and writes, the length and the room of the
// listing copied over, and the folders a journal may go to.
#include "platform/journal.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win/names.h"
#include "platform/win/winerr.h"

// The handle behind a descriptor; INVALID_HANDLE_VALUE, with errno EBADF,
// when there is none.
static HANDLE
handleof(int fd)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));

	if (h == INVALID_HANDLE_VALUE)
		errno = EBADF;
	return h;
}

// A descriptor that owns h from now on; -1, with h closed, when the
// runtime has no room for one.
static int
fdof(HANDLE h)
{
	int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT);

	if (fd == -1) {
		(void)CloseHandle(h);
		errno = EMFILE;
	}
	return fd;
}

// The user the process runs as, and the owner its new files get (an
// elevated administrator's files belong to the Administrators group),
// each malloc'd; false when the token cannot be read.
static bool
tokensids(PSID *user, PSID *owner)
{
	HANDLE tok;
	DWORD n;
	bool ok = false;

	*user = *owner = nullptr;
	if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tok) == 0)
		return false;
	alignas(8) unsigned char ubuf[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
	alignas(8) unsigned char obuf[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)];
	if (GetTokenInformation(tok, TokenUser, ubuf, sizeof ubuf, &n) != 0 &&
	    GetTokenInformation(tok, TokenOwner, obuf, sizeof obuf, &n) != 0) {
		PSID u = reinterpret_cast<TOKEN_USER *>(ubuf)->User.Sid;
		PSID o = reinterpret_cast<TOKEN_OWNER *>(obuf)->Owner;
		*user = malloc(GetLengthSid(u));
		*owner = malloc(GetLengthSid(o));
		if (*user != nullptr && *owner != nullptr && CopySid(GetLengthSid(u), *user, u) != 0 &&
		    CopySid(GetLengthSid(o), *owner, o) != 0)
			ok = true;
	}
	(void)CloseHandle(tok);
	if (!ok) {
		free(*user);
		free(*owner);
		*user = *owner = nullptr;
	}
	return ok;
}

int
sys_journal_create(const char *path)
{
	// A DACL of the run's user alone, not inherited from the folder: a
	// journal holds yesterday's bytes, which a user who may read the
	// folder but not the listing must not get, and is played back over
	// the listing, so nobody else may write it. (A default DACL would
	// take the folder's, which in a board's folder may let others in.)
	// Administrators can still take ownership; they can change the
	// listing itself too.
	PSID user, owner;
	SECURITY_DESCRIPTOR sd;
	SECURITY_ATTRIBUTES sa{};
	PACL acl = nullptr;
	DWORD e = 0, n;
	HANDLE h = INVALID_HANDLE_VALUE;

	if (!tokensids(&user, &owner)) {
		errno = EACCES;
		return -1;
	}
	n = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
	if ((acl = static_cast<PACL>(malloc(n))) == nullptr)
		e = ERROR_NOT_ENOUGH_MEMORY;
	else if (InitializeAcl(acl, n, ACL_REVISION) == 0 ||
	    AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) == 0 ||
	    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) == 0 ||
	    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) == 0 ||
	    SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0)
		e = GetLastError();
	else {
		sa.nLength = sizeof sa;
		sa.lpSecurityDescriptor = &sd;
		sa.bInheritHandle = FALSE;
		// CREATE_NEW fails on any name that is there, a link among
		// them, which it never follows. Shared for deletion, so that
		// it can be removed while it is still open.
		h = CreateFileW(winname(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
		    &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			e = GetLastError();
	}
	free(acl);
	free(user);
	free(owner);
	if (h == INVALID_HANDLE_VALUE) {
		seterrno(e);
		return -1;
	}
	return fdof(h);
}

// Whether the file open at h belongs to the run's user: its owner is
// the token's user or the owner the token gives new files.
static bool
owned(HANDLE h)
{
	PSID fileowner = nullptr, user, owner;
	PSECURITY_DESCRIPTOR sd = nullptr;
	bool mine = false;

	if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &fileowner, nullptr, nullptr,
	    nullptr, &sd) != ERROR_SUCCESS)
		return false;
	if (tokensids(&user, &owner)) {
		mine = EqualSid(fileowner, user) != 0 || EqualSid(fileowner, owner) != 0;
		free(user);
		free(owner);
	}
	(void)LocalFree(sd);
	return mine;
}

int
sys_journal_open(const char *path, sys_stat *st)
{
	// A link in the last part is opened as itself, never followed.
	HANDLE h = CreateFileW(winname(path).c_str(), GENERIC_READ | READ_CONTROL,
	    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
	    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	FILE_ATTRIBUTE_TAG_INFO tag;
	int fd;

	if (h == INVALID_HANDLE_VALUE) {
		seterrno(GetLastError());
		return -1;
	}
	bool link = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != 0 &&
	    (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
	bool mine = owned(h);
	if ((fd = fdof(h)) == -1)
		return -1;
	if (!sys_statfd(fd, st)) {
		seterrno(GetLastError());
		(void)_close(fd);
		return -1;
	}
	// A link is no regular file of its own, and on Windows the owner
	// is told by uid: 0 the run's, -1 another's (the other calls give
	// 0 to every file, as they cannot tell).
	if (link)
		st->regular = false;
	st->uid = mine ? 0 : -1;
	return fd;
}

bool
sys_journal_ours(const sys_stat &st)
{
	return st.regular && st.nlink == 1 && st.uid == 0;
}

// The volume and file index of h; false when it cannot be looked at.
static bool
identity(HANDLE h, uint64_t *dev, uint64_t *ino)
{
	BY_HANDLE_FILE_INFORMATION info;

	if (GetFileInformationByHandle(h, &info) == 0)
		return false;
	*dev = info.dwVolumeSerialNumber;
	*ino = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
	return true;
}

int
sys_reopenr(int fd, const char *path)
{
	HANDLE h = handleof(fd), r;
	uint64_t dev, ino, rdev, rino;
	DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

	if (h == INVALID_HANDLE_VALUE)
		return -1;
	if (!identity(h, &dev, &ino)) {
		seterrno(GetLastError());
		return -1;
	}
	// The file behind the handle, opened anew for reading: ReOpenFile
	// (Vista on) needs no name. Where it fails, the name is opened,
	// which may since have come to name another file.
	if ((r = ReOpenFile(h, GENERIC_READ, share, 0)) == INVALID_HANDLE_VALUE &&
	    (r = CreateFileW(winname(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) ==
	    INVALID_HANDLE_VALUE) {
		seterrno(GetLastError());
		return -1;
	}
	if (!identity(r, &rdev, &rino) || rdev != dev || rino != ino) {
		(void)CloseHandle(r);
		errno = ESTALE;
		return -1;
	}
	return fdof(r);
}

// One call moves at most a gigabyte, which a DWORD count holds.
static const DWORD most = 0x40000000;

// Reads or writes at `off` through an OVERLAPPED offset, then puts the
// handle's position back, so that the descriptor's own reads and writes
// go on where they were, as after pread and pwrite.
static long
atoffset(HANDLE h, void *buf, size_t n, int64_t off, bool write)
{
	LARGE_INTEGER zero{}, at;
	OVERLAPPED o{};
	DWORD k = n > most ? most : static_cast<DWORD>(n), done = 0;
	BOOL ok;

	if (off < 0) {
		errno = EINVAL;
		return -1;
	}
	if (SetFilePointerEx(h, zero, &at, FILE_CURRENT) == 0) {
		seterrno(GetLastError());
		return -1;
	}
	o.Offset = static_cast<DWORD>(off);
	o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
	ok = write ? WriteFile(h, buf, k, &done, &o) : ReadFile(h, buf, k, &done, &o);
	DWORD e = GetLastError();
	(void)SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
	if (ok == 0) {
		// Reading at or past the end is no failure: nothing is there.
		if (!write && e == ERROR_HANDLE_EOF)
			return 0;
		seterrno(e);
		return -1;
	}
	return static_cast<long>(done);
}

long
sys_pread(int fd, void *buf, size_t n, int64_t off)
{
	HANDLE h = handleof(fd);

	if (h == INVALID_HANDLE_VALUE)
		return -1;
	return atoffset(h, buf, n, off, false);
}

int
sys_pwrite(int fd, const void *buf, size_t n, int64_t off)
{
	HANDLE h = handleof(fd);
	char *p = static_cast<char *>(const_cast<void *>(buf));
	long r;

	if (h == INVALID_HANDLE_VALUE)
		return -1;
	while (n > 0) {
		// A write that moves nothing would move nothing again.
		if ((r = atoffset(h, p, n, off, true)) <= 0) {
			if (r == 0)
				errno = EIO;
			return -1;
		}
		p += r;
		off += r;
		n -= static_cast<size_t>(r);
	}
	return 0;
}

long
sys_copyrange(int, int64_t, int, int64_t, size_t)
{
	// The bytes pass through the program, as they always have here.
	errno = EOPNOTSUPP;
	return -1;
}

int
sys_setsize(int fd, int64_t size)
{
	HANDLE h = handleof(fd);
	FILE_END_OF_FILE_INFO eof;

	if (h == INVALID_HANDLE_VALUE)
		return -1;
	if (size < 0) {
		errno = EINVAL;
		return -1;
	}
	// Leaves the handle's position alone, unlike SetEndOfFile.
	eof.EndOfFile.QuadPart = size;
	if (SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof) == 0) {
		seterrno(GetLastError());
		return -1;
	}
	return 0;
}

int
sys_reserve(int fd, int64_t size)
{
	HANDLE h = handleof(fd);
	FILE_STANDARD_INFO now;
	FILE_ALLOCATION_INFO room;

	if (h == INVALID_HANDLE_VALUE)
		return -1;
	if (GetFileInformationByHandleEx(h, FileStandardInfo, &now, sizeof now) == 0) {
		errno = EOPNOTSUPP;
		return -1;
	}
	// An allocation below the file's length would cut the file: the
	// room the file has already is its own.
	if (size <= now.AllocationSize.QuadPart || size <= now.EndOfFile.QuadPart)
		return 0;
	// The clusters stay the file's while this handle is open (NTFS
	// gives back those past the end when the last one closes), which is
	// as long as the copy needs them.
	room.AllocationSize.QuadPart = size;
	if (SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room) == 0) {
		DWORD e = GetLastError();
		if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL)
			errno = ENOSPC;
		else
			errno = EOPNOTSUPP;
		return -1;
	}
	return 0;
}

int
sys_syncdir(const char *path)
{
	// NTFS logs a name made or removed with its metadata: there is no
	// folder to sync, and no call to sync one.
	(void)path;
	return 0;
}

int
sys_remove(const char *path)
{
	if (DeleteFileW(winname(path).c_str()) != 0)
		return 0;
	DWORD e = GetLastError();
	if (e == ERROR_FILE_NOT_FOUND)
		return 0;
	seterrno(e);
	return -1;
}

bool
sys_lasting(const char *dir, const sys_stat &st)
{
	wchar_t root[MAX_PATH + 1];
	DWORD serial;

	// A folder whose volume cannot be told is taken as a disk's: what
	// Windows has of a RAM disk is rare, and a drive says so.
	if (GetVolumePathNameW(winname(dir).c_str(), root, MAX_PATH + 1) == 0)
		return true;
	if (GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) != 0 &&
	    serial == st.dev)
		return true;
	return GetDriveTypeW(root) != DRIVE_RAMDISK;
}
