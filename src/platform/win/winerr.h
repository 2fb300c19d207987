// The errno for a reason the system gives in its own numbers
// (GetLastError), where the platform calls the system itself rather than
// the C runtime.
#ifndef QUILLMTX_PLATFORM_WIN_WINERR_H
#define QUILLMTX_PLATFORM_WIN_WINERR_H

int winerrno(unsigned long e);

#endif
