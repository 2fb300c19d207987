// The new file that replaces the combined listing: made beside the old
// one, written, synced, then renamed over it, so that a reader sees
// yesterday's listing or today's, whole, and so does a machine that loses
// its power after the run. On Linux the file has no name while it is
// written (O_TMPFILE), so a process that dies, even of SIGKILL, leaves
// nothing; it is linked under a temporary name only to be renamed. Where
// the file system makes no unnamed files, it has a temporary name from
// the start and every signal that would end the program removes it first.
// The bookkeeping is in shared.cc; what each system does, in
// posix/newfile.cc and win/newfile.cc.
#ifndef QUILLMTX_PLATFORM_NEWFILE_H
#define QUILLMTX_PLATFORM_NEWFILE_H

#include <string>
#include <vector>

#include "platform/file.h"

// A new file and its name.
struct sys_newfile;

// Creates the new file that is to replace `path`, exclusively, under no
// name or one no other program can guess, open for writing at *fd: in
// the folder `dir` when given (a temporary folder, for a file to be
// copied over `path`), else beside `path`, on its file system. With
// `named` false only a file without a name will do (EPERM where the
// system makes none): the folder keeps every name it is given. With
// `like`, the file it replaces, it is readable and writable by the owner
// only until sys_newfile_setmeta; without, it gets what any new file in
// that directory gets (0666 less the umask, or the directory's default
// ACL). Null, with errno saying why, when it cannot be made.
sys_newfile *sys_newfile_create(const char *path, const char *dir, int *fd, const sys_stat *like,
    bool named);
// Whether the new file was made beside the file it replaces, so that a
// rename can put it in place.
bool sys_newfile_beside(const sys_newfile *nf);
// The temporary folders, in the order they are tried.
std::vector<std::string> sys_tmpfolders();
// Whether the directory of `path` refuses to rename or remove what it
// holds (an append-only or immutable one), so that a name made there
// would stay, and no rename can put a new file in place.
bool sys_newfile_keepsnames(const char *path);
// Gives the new file, open at fd and holding nothing yet, the owner and
// group of `like`, first removing any ACL it took from its directory;
// with no `like`, nothing. 1 where the owner or the group cannot be
// given: today's listing must then be copied over yesterday's, which
// keeps them, and the file stays readable by its owner alone.
int sys_newfile_setmeta(int fd, const sys_stat *like);
// Gives the new file the mode of `like` (a file system that stores no
// modes, and has given it the same, is no failure; 1 where it cannot):
// after its owner, whose change clears the set-id bits, and its ACL, and
// again once it is written, since a write clears them too.
int sys_newfile_setmode(int fd, const sys_stat *like);
// Copies the extended attributes of the file open at `from`, its ACL
// among them, onto the new file open at fd; a file system without them
// is no failure. 1 where one of them cannot be set on the new file, so
// that it must be copied over the old one instead. Read from the
// descriptor, never by name: a name may have come to point elsewhere
// since the file was looked at.
int sys_newfile_copyattrs(int fd, int from);
// Sends what was written to fd to the disk.
int sys_sync(int fd);
// Whether a rename over the existing file `path`, which is `st`, is sure
// to be refused (a sticky directory, and neither file nor directory the
// run's), so that it is copied over instead.
bool sys_newfile_mustcopy(const char *path, const sys_stat *st);
// Renames the closed new file over `path` in one step and frees nf;
// -1, with errno saying why, when it cannot: nf is kept, open for a copy
// over the old file, with its name removed where that can be done.
// *held is the run's own descriptor of the old file, or -1: where the
// system cannot replace a file that is open (Windows), it is closed
// first and set to -1, and so there is then nothing to copy over.
int sys_newfile_rename(sys_newfile *nf, const char *path, int *held);
// A descriptor that reads the closed new file from its start, for the
// copy over the old one; it belongs to nf and is closed with it. -1 with
// errno when there is none.
int sys_newfile_readfd(sys_newfile *nf);
// Removes the closed new file, if it is still there, and frees nf.
int sys_newfile_drop(sys_newfile *nf);

// From now on every signal that would end the program removes the new
// file, if it has a name, before the program dies of it; and a pipe that
// closes under standard output, or a file size limit, fails the writes
// instead of ending the program.
void sys_catchsignals();
// Called by a thread that only writes bytes: the signals above are held
// in it, so that they reach the thread that runs the program and their
// handler never runs beside the code that arms it.
void sys_signals_elsewhere();

#endif
