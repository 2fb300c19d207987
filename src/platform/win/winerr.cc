// The C runtime's own table puts a file another program holds, and a
// disk's fault, with access denied, which the run would skip.
#include "platform/win/winerr.h"
#include "platform/file.h"

#include <windows.h>

#include <cerrno>

int
winerrno(unsigned long e)
{
	switch (e) {
	// No such file to read: skipped.
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
	case ERROR_INVALID_NAME:
	case ERROR_BAD_PATHNAME:
	case ERROR_INVALID_DRIVE:
	case ERROR_BAD_NETPATH:
	case ERROR_BAD_NET_NAME:
		return ENOENT;
	case ERROR_DIRECTORY:
		return ENOTDIR;
	case ERROR_ACCESS_DENIED:
	case ERROR_NETWORK_ACCESS_DENIED:
	case ERROR_CANT_ACCESS_FILE:
		return EACCES;
	case ERROR_PRIVILEGE_NOT_HELD:
		return EPERM;
	case ERROR_WRITE_PROTECT:
		return EROFS;
	case ERROR_FILE_EXISTS:
	case ERROR_ALREADY_EXISTS:
		return EEXIST;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL:
		return ENOSPC;
	// A pipe whose reader has gone: the system says broken, or being
	// closed.
	case ERROR_BROKEN_PIPE:
	case ERROR_NO_DATA:
		return EPIPE;
	case ERROR_INVALID_HANDLE:
		return EBADF;
	case ERROR_NOT_SAME_DEVICE:
		return EXDEV;
	case ERROR_FILENAME_EXCED_RANGE:
		return ENAMETOOLONG;
	case ERROR_CANT_RESOLVE_FILENAME:
		return ELOOP;
	// The file is there, but not to be had now, or the machine is
	// short: the run fails.
	// A viewer's mapping of the file keeps it from being cut shorter.
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION:
	case ERROR_USER_MAPPED_FILE:
		return SYS_EINUSE;
	case ERROR_TOO_MANY_OPEN_FILES:
		return EMFILE;
	case ERROR_NOT_ENOUGH_MEMORY:
	case ERROR_OUTOFMEMORY:
	case ERROR_NO_SYSTEM_RESOURCES:
	case ERROR_NONPAGED_SYSTEM_RESOURCES:
	case ERROR_PAGED_SYSTEM_RESOURCES:
	case ERROR_NOT_ENOUGH_QUOTA:
	case ERROR_WORKING_SET_QUOTA:
	case ERROR_COMMITMENT_LIMIT:
		return ENOMEM;
	// A device's fault (not ready, CRC, sector not found, read fault,
	// general failure, ...), and any reason not named here.
	default:
		return EIO;
	}
}

void
seterrno(unsigned long e)
{
	errno = winerrno(e);
}

void
fixinuse()
{
	// The runtime sets errno from the system's error, which is still
	// there to be read.
	DWORD e = GetLastError();

	if (errno == EACCES && (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION))
		errno = SYS_EINUSE;
}
