#include "platform/newfile.h"
#include "platform/journal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shared.h"
#include "platform/win/names.h"
#include "platform/win/signals.h"
#include "platform/win/winerr.h"

// The file is opened with CreateFile, sharing its deletion, and the
// writer is given a descriptor of that handle; a second handle, nf->own,
// stays with the new file. So:
// - the handler (win/signals.cc) closes nothing: DeleteFile works on a
//   file that is open when every handle to it shares deletion, and the
//   system removes it once the last handle is closed, at the latest when
//   the process ends. The writer's descriptor, which the writer closes
//   (and the C runtime may give out again) before the move, is never the
//   handler's business.
// - nf->own is closed by the new file alone, once, before the move or
//   the removal. (The data is flushed to the disk before, by sys_sync on
//   the writer's descriptor, which is still open then.)
// - the handler holds the lock from the moment it takes the file until
//   the process ends, and the main thread arms or disarms the file and
//   frees the name only while it holds the lock: the name it deletes is
//   never freed under it, and a move that has begun is finished before
//   the handler looks (then there is nothing left to remove).

// Opens the new file at nf->name, exclusively, with the writer's
// descriptor at nf->fd and the new file's own handle in nf->own; false,
// with errno set, when it cannot (EEXIST: the name is taken).
static bool
opennew(sys_newfile *nf)
{
	HANDLE h, dup;
	DWORD e;

	h = CreateFileW(winname(nf->name).c_str(), GENERIC_READ | GENERIC_WRITE | FILE_READ_ATTRIBUTES,
	    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
	    nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		seterrno(GetLastError());
		return false;
	}
	if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE,
	    DUPLICATE_SAME_ACCESS) == 0)
		goto fail;
	// The descriptor owns h from here: its close closes h.
	if ((nf->fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT)) == -1) {
		(void)CloseHandle(dup);
		goto fail;
	}
	nf->own = dup;
	return true;
fail:
	e = GetLastError();
	(void)CloseHandle(h);
	(void)DeleteFileW(winname(nf->name).c_str());
	seterrno(e);
	return false;
}

// Makes the new file under nf's name, armed; false, with errno, when it
// cannot.
static bool makenew(sys_newfile *nf);

std::vector<std::string>
sys_tmpfolders()
{
	wchar_t tmp[MAX_PATH + 1];
	DWORD n = GetTempPathW(MAX_PATH + 1, tmp);

	// TMP, TEMP, the user's profile or the Windows folder, as the
	// system picks it; in UTF-8 where it is more than ASCII, which the
	// platform's calls read back as UTF-8.
	if (n == 0 || n > MAX_PATH)
		return {};
	return {narrowname(std::wstring(tmp, n))};
}

sys_newfile *
sys_newfile_create(const char *path, const char *dir, int *fd, const sys_stat *like, bool named)
{
	sys_newfile *nf;
	std::string name;

	(void)like;
	// Every file here has a name.
	if (!named) {
		errno = EPERM;
		return nullptr;
	}
	if (dir != nullptr) {
		// A file of the temporary folder, to be copied over `path`.
		name = dir;
		if (name.empty() || strchr("\\/:", name.back()) == nullptr)
			name += '\\';
		name += "quillmtx";
		path = name.c_str();
	}
	// A name that ends in a separator or a drive names no file that a
	// new one could replace.
	if ((nf = newfile_alloc(path, "\\/:")) == nullptr)
		return nullptr;
	nf->beside = dir == nullptr;
	if (!makenew(nf)) {
		int e = errno;
		newfile_free(nf);
		errno = e;
		return nullptr;
	}
	*fd = nf->fd;
	return nf;
}

bool
sys_newfile_keepsnames(const char *path)
{
	(void)path;
	return false;
}

bool
sys_newfile_beside(const sys_newfile *nf)
{
	return nf->beside;
}

static bool
makenew(sys_newfile *nf)
{
	bool made = false;

	// Made and armed under the lock, so that no moment exists when the
	// file is there and the handler does not know it.
	take();
	if (!arm(nf)) {
		give();
		errno = EBUSY;
		return false;
	}
	for (int tries = 0; tries < 100 && !made; tries++) {
		newfile_fill(nf);
		if (!(made = opennew(nf)) && errno != EEXIST)
			break;
	}
	if (!made)
		disarm();
	give();
	return made;
}

int
sys_newfile_setmeta(int fd, const sys_stat *like)
{
	// The only permission a Windows file has is read-only, which would
	// keep the next run from replacing it; nothing to set.
	(void)fd;
	(void)like;
	return 0;
}

int
sys_newfile_setmode(int fd, const sys_stat *like)
{
	(void)fd;
	(void)like;
	return 0;
}

// What a sysop or the system marked yesterday's listing with, and
// today's keeps: hidden, system, not indexed. The archive mark is set on
// the new file as Windows sets it on every file written, so that a
// backup that cleared yesterday's takes today's; and read-only never
// comes here, since a read-only listing is refused at its open, as a
// shell's copy or > refuses it.
static const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int
sys_newfile_copyattrs(int fd, int from)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	HANDLE old = reinterpret_cast<HANDLE>(_get_osfhandle(from));
	BY_HANDLE_FILE_INFORMATION info;
	FILE_BASIC_INFO basic{};

	// Read from the old file's own handle, never by its name.
	if (old == INVALID_HANDLE_VALUE || h == INVALID_HANDLE_VALUE ||
	    GetFileInformationByHandle(old, &info) == 0) {
		seterrno(GetLastError());
		return -1;
	}
	if ((info.dwFileAttributes & kept) == 0)
		return 0;
	// Times of 0 are left as they are.
	basic.FileAttributes = (info.dwFileAttributes & kept) | FILE_ATTRIBUTE_ARCHIVE;
	if (SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) == 0) {
		// Not set: copied over the old file instead, which keeps them.
		return 1;
	}
	return 0;
}

// The data reaches the disk before the name does: after a power cut,
// yesterday's listing or today's is there, whole. (The move's
// write-through flag would not do: it waits only for a move made as a
// copy to another volume, and this one is a rename on the same volume.)
// Outside the lock: it may take seconds for a large file, and an
// interrupt meanwhile still removes the file.
int
sys_sync(int fd)
{
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));

	if (h == INVALID_HANDLE_VALUE || FlushFileBuffers(h) == 0) {
		seterrno(GetLastError());
		return -1;
	}
	return 0;
}

bool
sys_newfile_mustcopy(const char *path, const sys_stat *st)
{
	(void)path;
	(void)st;
	return false;
}

int
sys_newfile_readfd(sys_newfile *nf)
{
	HANDLE own = static_cast<HANDLE>(nf->own), r;
	LARGE_INTEGER zero{};

	if (nf->readfd != -1)
		return _lseeki64(nf->readfd, 0, SEEK_SET) == 0 ? nf->readfd : -1;
	if (own == nullptr) {
		errno = EBADF;
		return -1;
	}
	// A handle of its own, at the start, whatever own's position; where
	// the system cannot open one anew, a duplicate moved to the start.
	r = ReOpenFile(own, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
	if (r == INVALID_HANDLE_VALUE && (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(),
	    &r, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0 || SetFilePointerEx(r, zero, nullptr, FILE_BEGIN) == 0)) {
		seterrno(GetLastError());
		return -1;
	}
	if ((nf->readfd = _open_osfhandle(reinterpret_cast<intptr_t>(r), _O_BINARY | _O_RDONLY | _O_NOINHERIT)) == -1) {
		(void)CloseHandle(r);
		errno = EMFILE;
	}
	return nf->readfd;
}

// Closes the reading descriptor, if there is one.
static int
closeread(sys_newfile *nf)
{
	int rc = 0;

	if (nf->readfd != -1) {
		rc = _close(nf->readfd);
		nf->readfd = -1;
	}
	return rc;
}


// Whether another program holds `path` open without sharing its
// deletion (a door, a viewer), which makes a move over it fail: the
// run's own opens all share it.
static bool
heldbyother(const char *path)
{
	HANDLE h = CreateFileW(winname(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

	if (h != INVALID_HANDLE_VALUE) {
		(void)CloseHandle(h);
		return false;
	}
	return GetLastError() == ERROR_SHARING_VIOLATION;
}

int
sys_newfile_rename(sys_newfile *nf, const char *path, int *held)
{
	// A move over a file another program holds so would fail once the
	// run's own handle is closed, and leave nothing to copy through:
	// the handle stays, and so does the new file, for the copy.
	if (*held != -1 && heldbyother(path)) {
		errno = SYS_EINUSE;
		return -1;
	}
	// MoveFileEx refuses to replace a file that is open, even by the
	// run itself.
	if (*held != -1) {
		(void)_close(*held);
		*held = -1;
	}
	DWORD e;

	// The data reached the disk before this, at sys_sync.
	take();
	if (nf->own != nullptr) {
		HANDLE h = static_cast<HANDLE>(nf->own);
		nf->own = nullptr;
		if (CloseHandle(h) == 0) {
			e = GetLastError();
			give();
			seterrno(e);
			return -1;
		}
	}
	// Fails, and leaves both files, while another program holds the
	// old one open without sharing its deletion.
	if (MoveFileExW(winname(nf->name).c_str(), winname(path).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
		e = GetLastError();
		give();
		seterrno(e);
		// Windows and wine say access denied when the old file is
		// open; one that another program opened since the look above
		// is told as such.
		if (e == ERROR_ACCESS_DENIED && heldbyother(path))
			errno = SYS_EINUSE;
		return -1;
	}
	disarm();
	give();
	(void)closeread(nf);
	newfile_free(nf);
	return 0;
}

int
sys_newfile_drop(sys_newfile *nf)
{
	int rc = closeread(nf);

	take();
	if (nf->own != nullptr) {
		HANDLE h = static_cast<HANDLE>(nf->own);
		nf->own = nullptr;
		if (CloseHandle(h) == 0) {
			seterrno(GetLastError());
			rc = -1;
		}
	}
	// Still open by the writer, if it has not closed it yet: shared for
	// deletion, the file goes when the writer's descriptor is closed.
	if (DeleteFileW(winname(nf->name).c_str()) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND) {
		seterrno(GetLastError());
		rc = -1;
	}
	disarm();
	give();
	newfile_free(nf);
	return rc;
}
