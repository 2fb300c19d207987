// The combined listing as it is replaced: the text goes to a new file
// beside the old one, which takes the old one's place at outcommit, so
// that until then a reader of the listing sees the old file whole, and a
// failed or interrupted run leaves it as it was.
//
// The new file's data is on the disk before it takes the old one's name,
// so that after a power cut the listing is yesterday's or today's, whole;
// it carries the old one's owner, group, mode, ACL and extended
// attributes.
//
// Symbolic links are followed as the system follows them (a link it
// refuses to follow is refused here): the link stays, its target is
// replaced. A file that cannot be replaced so (one with other links, a
// device, a FIFO, another user's file in a sticky directory), or beside
// which the run may not make a new file, is written in place; so is one
// whose rename is refused after the fact (a bind-mounted file, EBUSY,
// EPERM, EXDEV), from the finished new file. Which files the run must
// never write is the run's to say; this says what would be written.
#ifndef QUILLMTX_STREAM_REPLACE_H
#define QUILLMTX_STREAM_REPLACE_H

#include "platform/file.h"
#include "stream/writer.h"

struct outfile;

// Opens the combined listing `path`, truncating nothing yet: a new file
// beside it, or the file itself where it is written in place. Null when
// it cannot be opened or the run may not write it; then nothing changed.
outfile *outopen(const char *path, size_t bufsize = BUFSIZE);
// The stream the combined listing is written through.
writer *outwriter(const outfile *o);
// Whether the file `st` is the one that is written, or the one that is
// replaced.
bool outholds(const outfile *o, const sys_stat &st);
// Whether the listing is written in place rather than replaced.
bool outinplace(const outfile *o);
// Starts the listing: a file written in place is emptied now. 0, or -1,
// when the stream has failed.
int outbegin(outfile *o);
// Writes what is buffered, syncs, closes, and puts the new file in place
// of the old one, with its mode, ACL and attributes (and owner and group,
// where the program may set them). When anything failed, the new file is
// removed, the old one stays, and the result is -1 with errno saying why.
int outcommit(outfile *o);
// Closes without putting anything in place: a new file is removed and
// the old one stays. A file written in place keeps what was written.
void outdiscard(outfile *o);

#endif
