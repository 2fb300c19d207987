// The process's signals, as the new file needs them (posix/signals.cc):
// which file a signal must remove before the program dies of it, and the
// holding of every signal while that file gains or loses its name.
#ifndef QUILLMTX_PLATFORM_POSIX_SIGNALS_H
#define QUILLMTX_PLATFORM_POSIX_SIGNALS_H

#include <csignal>

#include "platform/shared.h"

// The new file that a signal removes: set while the file has a name in
// the directory, and changed only while every signal is held. The handler
// is the only reason for a name at file scope: it cannot be handed
// anything.
extern sys_newfile *volatile armed;

// Every signal is held while the file gains or loses its name, so that no
// moment exists when the file is there and the handler does not know it.
void hold(sigset_t *old);
// The mask as it was, errno kept.
void release(const sigset_t *old);

#endif
