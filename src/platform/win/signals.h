// The console's interrupts, as the new file needs them (win/signals.cc):
// which file the handler must remove, under the lock that it and the
// main thread share.
#ifndef QUILLMTX_PLATFORM_WIN_SIGNALS_H
#define QUILLMTX_PLATFORM_WIN_SIGNALS_H

#include "platform/shared.h"

// The new file that the console handler removes. The handler runs on a
// thread of its own, so the file changes hands under the lock: taken
// with take(), given back with give().
extern sys_newfile *armed;
void take();
void give();

#endif
