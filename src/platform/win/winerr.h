// The system's reasons (GetLastError) as errno, for the Windows
// platform's own calls, along the lines the run draws: a name that is no
// file to read is an errno the run skips a listing for; a folder the run
// may not write, one of the refusals POSIX gives (EACCES, EPERM, EROFS),
// so that the next folder is tried on both systems alike; another
// program's open or lock is SYS_EINUSE, told in the run's own words; a
// disk's fault, and any reason not named, EIO.
#ifndef QUILLMTX_PLATFORM_WIN_WINERR_H
#define QUILLMTX_PLATFORM_WIN_WINERR_H

int winerrno(unsigned long e);
// errno = winerrno(e).
void seterrno(unsigned long e);
// Where a call of the C runtime failed because another program holds the
// file (the runtime says EACCES for it): SYS_EINUSE; else errno as it was.
void fixinuse();

#endif
