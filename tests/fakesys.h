// A fake in the POSIX platform's table of system calls
// (src/platform/posix/syscalls.h), for tests that make them fail. Set in
// every row of the table when the test program starts, it passes each
// call to the real one unless the fault set up here picks it: the nth
// call of one kind, on one file or any, failing with an errno, or a read
// or write moved short or interrupted.
//
// It also checks, in every call that gives or takes a name in a
// directory (linkat, rename, unlink and the open that makes a named new
// file), that every thread of the process holds every signal that can
// be held, and in a write from a thread other than the main one that the
// thread holds all but the signals of its own faults. A call that breaks
// either is told on standard error and ends the process with status
// FAKE_UNHELD, and fake_unheld() says which it was.
#ifndef QUILLMTX_FAKESYS_H
#define QUILLMTX_FAKESYS_H

#include <string>

#include "platform/posix/syscalls.h"

enum class sysop {
	// One kind for each row of the table.
#define QUILLMTX_OP(name, type, real) name,
	QUILLMTX_SYSCALLS(QUILLMTX_OP)
#undef QUILLMTX_OP
	// Opens of the new file that replaces the combined listing, also
	// counted as opens:
	opentmp,	// the unnamed one (O_TMPFILE)
	newfile,	// that one, or a named one (O_CREAT | O_EXCL)
};

// The kinds of the table's rows, in its order (not the views above).
extern const sysop sysops[];
extern const size_t nsysops;
// The row's name.
const char *sysname(sysop op);

// The name a fault gives the new file, unnamed or named: its calls are
// counted on it, whatever name it has in the directory.
extern const char newfile[];

enum class sysfail {
	error,		// fails with `err`
	partial,	// read, pread, write or pwrite: moves half the bytes (at least one)
	dribble,	// read, pread or write: moves 1 to 16 bytes, a number
			// that changes from call to call, as some network and
			// FUSE file systems read
	interrupt,	// fails with EINTR, as a signal makes it
	die,		// the process dies of SIGKILL before the call is made,
			// as a run meets a power cut or the OOM killer
};

struct sysfault {
	sysop op = sysop::close;
	int nth = 0;		// the nth such call fails, counting from 1; 0: none;
				// -1: every one
	std::string file;	// count only calls on this file, as it was
				// opened ("-" for standard output, `newfile`
				// for the new file) or as a path names it;
				// empty: all
	int err = 5;		// EIO
	sysfail how = sysfail::error;
};

// Sets the fault and starts counting afresh.
void fake_fault(const sysfault &f);
// Adds a fault to the one set, counted on its own, that stays through
// every fake_fault until fake_alone: say, every unnamed file refused,
// while another call fails in turn.
void fake_also(const sysfault &f);
void fake_alone();
// Whether the fault has struck since; seen by every process forked
// after the program started, so a parent learns what its child met.
bool fake_struck();
// Forgets that it struck, and any call fake_unheld() tells of.
void fake_unstrike();

// Once the first call of kind `op` on `file` has gone through, one byte
// is written to `fd`: a parent that reads it knows the run has got that
// far, without a guess at how long that takes. Until fake_alone.
void fake_tell(sysop op, const std::string &file, int fd);

// The name in the directory of the last named new file made in this
// process, as the fake saw it made.
std::string fake_tempname();

// Whether the masks of the threads other than the caller's can be looked
// at: not where /proc is missing, or shows an emulator's own threads.
bool fake_seesthreads();

// The status of a process that changed a name with a signal let through.
enum { FAKE_UNHELD = 86 };
// What the first such call was, in this process or a child; empty if
// none.
std::string fake_unheld();

#endif
