// A fake in front of the platform's calls, for tests that make them fail.
// Linked with --wrap (see tests/CMakeLists.txt), it passes every call to
// the real one unless the fault set up here picks it: the platform
// layer's own calls for opening, looking at, seeking, closing and
// replacing files, and the system's read and write beneath them, where
// short transfers and interrupted calls happen; and the C library's calls
// that put the new file in place (fsync, linkat, rename, fchmod, unlink),
// where the platform's own calls are too coarse to reach.
#ifndef QUILLMTX_FAKESYS_H
#define QUILLMTX_FAKESYS_H

#include <string>

enum class sysop {
	openr, openw, stat, seek, close, truncate, newfile, setmeta, putinplace, dropnew,
	read, write,
	opentmp,	// the unnamed new file (O_TMPFILE)
	fsync, linkat, rename, fchmod, unlink,
	writeback,	// the early writeback of what the writer wrote
};

enum class sysfail {
	error,		// fails with `err`
	partial,	// read or write: moves half the bytes (at least one)
	interrupt,	// read or write: fails with EINTR, as a signal makes it
};

struct sysfault {
	sysop op = sysop::close;
	int nth = 0;		// the nth such call fails, counting from 1; 0: none;
				// -1: every one
	std::string file;	// count only calls on this file, as it was
				// opened ("-" for standard output); empty: all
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
void fake_unstrike();

#endif
