// The system's reasons as errno, for the Windows platform's own calls
// (defined in win/file.cc).
#ifndef QUILLMTX_PLATFORM_WIN_WINERR_H
#define QUILLMTX_PLATFORM_WIN_WINERR_H

#include <windows.h>

// Sets errno for the system's error e, as the C runtime's own calls set
// it; a sharing or lock violation (another program holds the file open,
// or locked, and does not share it) is SYS_EINUSE, which the run tells
// in its own words.
void seterrno(DWORD e);
// Whether errno came from a call of the C runtime that failed because
// another program holds the file (the runtime says EACCES for it): then
// SYS_EINUSE, else errno as it was.
void fixinuse();

#endif
