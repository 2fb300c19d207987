// The process's signals, as the new file needs them (posix/signals.cc):
// which file a signal must remove before the program dies of it, and the
// holding of every signal while that file gains or loses its name.
#ifndef QUILLMTX_PLATFORM_POSIX_SIGNALS_H
#define QUILLMTX_PLATFORM_POSIX_SIGNALS_H

#include <csignal>

#include "platform/shared.h"

// The new file that a signal removes, for as long as nf->linked says its
// name is in the directory: given from its making until it is dropped,
// with every signal held, and nf->linked changed only so held too.
// False, and nothing changed, while another is armed: the handler knows
// one file, so there is one new file at a time.
bool arm(sys_newfile *nf);
// No new file for a signal to remove; with every signal held.
void disarm();

// Every signal is held while the file gains or loses its name, so that no
// moment exists when the file is there and the handler does not know it.
void hold(sigset_t *old);
// The mask as it was, errno kept.
void release(const sigset_t *old);

#endif
