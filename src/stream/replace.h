// The combined listing as it is replaced: today's text goes to a new
// file, and only once it is whole does it take the old one's place, so
// that until then a reader sees yesterday's listing whole, and a failed
// or interrupted run leaves it as it was.
//
// Three ways, chosen from what the file is, looked at once, through the
// descriptor the run opened it with:
// - replaced: a new file beside the old one is written, synced, and
//   renamed over it, with the old one's owner, group, mode, ACL and
//   extended attributes. A reader, and a machine that loses its power,
//   sees yesterday's listing or today's, whole.
// - copied: where a rename cannot keep the file (other links to it,
//   another user's file in a sticky directory, a FIFO, a directory the
//   run may not write, a rename refused after the fact: a bind-mounted
//   file, another file system, a folder that keeps every name, an owner
//   or group the new file cannot be given), the new file is written and
//   synced first, beside it or in a temporary folder, and then copied
//   over the old one under the file's lock, with yesterday's bytes kept
//   in a journal until today's are synced (stream/copyover.h): a failure
//   puts yesterday's back at once, a death leaves the journal to the
//   next run, which plays it back before anything else.
// - in place: where no new file can be made anywhere, and for devices,
//   the file itself is written from the start, under its lock.
//
// The output is opened as a shell's > opens it, so that the system's
// rules for shared directories refuse what they refuse. Symbolic links
// are followed as the system follows them: the link stays, its target
// is replaced. Which files the run must never write is the run's to
// say; this says what would be written.
#ifndef QUILLMTX_STREAM_REPLACE_H
#define QUILLMTX_STREAM_REPLACE_H

#include <string>
#include <vector>

#include "stream/copyover.h"
#include "stream/journal.h"
#include "platform/file.h"
#include "stream/writer.h"

struct outfile;

// A folder where no new file could be made, and why (its errno): empty
// for the listing's own, beside it.
struct outtry {
	std::string folder;
	int err;
};

// How long a run waits for another one that is writing the same file.
constexpr int LOCKWAIT = 10;

// Opens the combined listing `path`, truncating nothing yet. Null, with
// errno, when it cannot be opened or no new file can be made for it;
// then nothing changed, and where the new file was refused in every
// folder, *tried says why in each. A journal that an earlier run left
// for it is played back first (*rec says what was found, also when the
// result is null: EWOULDBLOCK when another program held the listing's
// lock, or a journal that could not be played back). The listing's writer
// is tuned by `tune`.
outfile *outopen(const char *path, size_t bufsize = BUFSIZE, std::vector<outtry> *tried = nullptr,
    recovery *rec = nullptr, const wtuning &tune = wtuning());
// The stream the combined listing is written through.
writer *outwriter(const outfile *o);
// Whether the file `st` is the old listing (the file to be replaced or
// written over), or the new one.
bool outholds(const outfile *o, const sys_stat &st);
// The old listing, when there was one.
const sys_stat *outold(const outfile *o);
// Whether descriptor fd is one the listing is written through.
bool outuses(const outfile *o, int fd);
// Whether the listing is written in place from the start, so that what
// is written reaches the file at once; where it is, *tried says why no
// new file could be made in each folder tried (none for a device).
bool outinplace(const outfile *o, std::vector<outtry> *tried = nullptr);
// Whether it is written into a new file and copied over the old one.
bool outcopied(const outfile *o);
// Bytes free for the new file when it was made, and the temporary folder
// it was made in (empty beside the listing); with `listing`, those free
// beside the old listing, for the copy over it. -1 when unknown.
int64_t outfree(const outfile *o, bool listing, std::string *folder);
// Starts the listing: a file written in place is locked and emptied now.
// 0, or -1 with errno (EWOULDBLOCK: another run holds the lock).
int outbegin(outfile *o);
// Writes what is buffered, syncs, closes, and puts the new file in place
// of the old one. When anything failed, the new file is removed, the old
// one stays, and the result is -1 with errno saying why; *f says whether
// it was the copy over the old listing that failed, and what that left
// (yesterday's, but for a journal that could not be played back).
int outcommit(outfile *o, copyfail *f = nullptr);
// Closes without putting anything in place: a new file is removed and
// the old one stays. A file written in place keeps what was written.
void outdiscard(outfile *o);

#endif
