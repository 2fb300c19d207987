// Keeps a program under test from writing outside the directory it is
// given: a faulty build run by the tests (as root, in CI) must not be able
// to touch the machine.
#ifndef QUILLMTX_CONFINE_H
#define QUILLMTX_CONFINE_H

#include <string>
#include <vector>

// Puts the calling process, a child about to run the program, where it
// can write in the directories in `writable` (none inside another) and
// nowhere else, and makes `dir` its working directory; first it gives
// every signal its default disposition and unblocks them all, as the
// program would find them started from a shell (see defaultsignals).
// "" on success, else what failed; the mounts of the machine are never
// changed. The ways, the first that can be had:
//  - a mount namespace of its own in which every mount is read-only but
//    for the directories in `writable`, each bind-mounted over itself.
//    Root gets it directly, anyone else through a user namespace of
//    their own; where / is no mount (a plain chroot) it is first bound
//    onto itself inside the namespace. The right to mount is dropped,
//    so that the program cannot undo this. Device files (/dev/null,
//    /dev/full) are still written: a read-only mount does not stop that.
//  - for root, where no namespace can be had (a container without
//    CAP_SYS_ADMIN nor user namespaces): the uid QUILLMTX_CONFINE_UID
//    (65534 unless set), which is given the directories in `writable`
//    and what they hold, and no supplementary groups. Weaker: it can
//    still write where everyone may (/tmp).
// QUILLMTX_CONFINE=uid asks for the second way at once (to try it where
// the first works); QUILLMTX_CONFINE=off lets the program run where
// neither can be had, unconfined, saying so on standard error: for a
// throwaway container or virtual machine that is itself the confinement.
std::string confine(const std::string &dir, const std::vector<std::string> &writable);

// How the last successful confine() in this process confined it, in a
// few words.
const char *confinedhow();

// Every signal's disposition the default and none blocked: a test may be
// started with SIGINT and SIGQUIT ignored (a background job of a
// non-interactive shell) or with signals blocked, which its children
// would keep across fork and exec.
void defaultsignals();

// The directories wine writes in beside the program's own: its prefix
// and its server's socket directory, made if missing.
std::vector<std::string> winedirs();

#endif
