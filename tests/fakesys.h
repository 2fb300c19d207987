// A fake in front of the platform's file calls, for tests that make them
// fail. Linked with --wrap (see tests/CMakeLists.txt), it passes every
// call to the real one unless the fault set up here picks it.
#ifndef QUILLMTX_FAKESYS_H
#define QUILLMTX_FAKESYS_H

#include <string>

enum class sysop { openr, openw, read, write, seek, close, truncate };

struct sysfault {
	sysop op = sysop::close;
	int nth = 0;		// the nth such call fails, counting from 1; 0: none
	std::string file;	// count only calls on this file, as it was
				// opened ("-" for standard output); empty: all
	int err = 5;		// the errno it fails with (EIO)
};

// Sets the fault and starts counting afresh.
void fake_fault(const sysfault &f);
// How many calls of `op` the fault's filter has seen since.
int fake_calls(sysop op);

#endif
