// The new file that replaces the combined listing: made beside the old
// one, written, then renamed over it, so that a reader sees yesterday's
// listing or today's, whole. Until it is put in place or dropped, an
// interrupt (or hang-up, or termination) removes it before the program
// dies of the signal. The bookkeeping is in newfile.cc; what each system
// does, in posix/newfile.cc and win/newfile.cc.
#ifndef QUILLMTX_PLATFORM_NEWFILE_H
#define QUILLMTX_PLATFORM_NEWFILE_H

#include "platform/file.h"

extern "C" {

// A new file and its name.
struct sys_newfile;

// Creates the new file that is to replace `path`: beside it (so on the
// same file system), exclusively, under a name no other program can
// guess, readable and writable by the owner only, and open for writing
// at *fd. Null, with errno saying why, when it cannot be made. From now
// on an interrupt removes it.
sys_newfile *sys_newfile_create(const char *path, int *fd);
// Gives the new file, open at fd, the owner, group and mode of `like` as
// far as the program may set them, or, with no `like`, the mode any new
// file gets.
int sys_newfile_setmeta(int fd, const sys_stat *like);
// Renames the closed new file over `path` in one step and frees nf;
// -1, with nf kept, when it cannot.
int sys_newfile_putinplace(sys_newfile *nf, const char *path);
// Removes the closed new file, if it is still there, and frees nf.
int sys_newfile_drop(sys_newfile *nf);

// From now on an interrupt (or hang-up, or termination) removes the new
// file, if there is one, before the program dies of it; and a pipe that
// closes under standard output, or a file size limit, fails the writes
// instead of ending the program.
void sys_catchsignals();
// Called by a thread that only writes bytes: the signals above are held
// in it, so that they reach the thread that runs the program and their
// handler never runs beside the code that arms it.
void sys_signals_elsewhere();

}

#endif
