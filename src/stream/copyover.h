// The copy of today's finished listing over yesterday's file, where a
// rename cannot put it in place: whole or nothing. Everything that can
// fail is tried before the first byte changes (the journal of
// yesterday's bytes made and synced, room for today's reserved where the
// file system can, the length set); a failure after that writes
// yesterday's back at once; a death leaves the journal for the next run.
// The events that would end the run wait until it is done.
#ifndef QUILLMTX_STREAM_COPYOVER_H
#define QUILLMTX_STREAM_COPYOVER_H

#include <string>

#include "platform/file.h"

// What a copy that failed left.
struct copyfail {
	bool copying = false;	// it was the copy over the old listing
				// that failed (a lock not had among them)
	std::string failed;	// the file that failed, when not the listing:
				// the journal
	std::string kept;	// yesterday's could not be put back (undo says
				// why): the journal that keeps it
	int undo = 0;
};

// Copies the bytes read at `from` (today's, whole and synced) over the
// file `path`, open for writing at fd, which is `st`, from its start. A
// regular file is then cut to their length and synced; a FIFO gets them
// in one stream. 0, or -1 with errno and *f saying what is left.
int copyover(const char *path, int fd, const sys_stat &st, int from, copyfail *f);

#endif
