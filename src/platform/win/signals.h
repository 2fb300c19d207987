// The console's interrupts, as the new file needs them (win/signals.cc):
// which file the handler must remove, under the lock that it and the
// main thread share.
#ifndef QUILLMTX_PLATFORM_WIN_SIGNALS_H
#define QUILLMTX_PLATFORM_WIN_SIGNALS_H

#include "platform/shared.h"

// The lock that the console handler and the main thread share: taken
// with take(), given back with give(). The handler runs on a thread of
// its own, so the new file changes hands only under it.
void take();
void give();
// The new file that the console handler removes, under the lock: false,
// and nothing changed, while another is armed (the handler knows one
// file, so there is one new file at a time).
bool arm(sys_newfile *nf);
// No new file for the handler to remove; under the lock.
void disarm();

#endif
