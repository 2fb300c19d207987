// Keeps a program under test from writing outside the directory it is
// given: a faulty build run by the tests (as root, in CI) must not be able
// to touch the machine.
#ifndef QUILLMTX_CONFINE_H
#define QUILLMTX_CONFINE_H

#include <string>
#include <vector>

// Puts the calling process, a child about to exec the program, in a
// mount namespace of its own in which every mount is read-only but for
// the directories in `writable` (none inside another), each bind-mounted
// over itself, and makes `dir` its working directory. Device files (/dev/null, /dev/full)
// are still written: a read-only mount does not stop that. Root keeps its
// other privileges (owners, modes) but not the one to mount, so that the
// program cannot undo this; anyone else gets the namespace through a user
// namespace of their own. "" on success, else what failed; the mounts of
// the machine are never changed.
std::string confine(const std::string &dir, const std::vector<std::string> &writable);

// The directories wine writes in beside the program's own: its prefix
// and its server's socket directory, made if missing.
std::vector<std::string> winedirs();

#endif
