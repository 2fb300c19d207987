// The journal that makes the copy over an old listing one that can be
// undone: before the first of yesterday's bytes changes, all of them are
// kept in a journal file and synced, with the listing's identity and
// length; once today's listing is synced over them, the journal goes. A
// run that fails in between writes yesterday's bytes back at once; one
// that dies (SIGKILL, a power cut) leaves the journal, and the next run
// on that listing plays it back before anything else.
//
// Where it lives: beside the listing, as NAME-journal, where its folder
// takes a new file; else in the first of the system's temporary folders
// that outlives a reboot (/var/tmp before /tmp), as
// quillmtx-journal-DEV-INO, named by the listing's identity so that the
// next run finds it whatever the listing's name.
#ifndef QUILLMTX_STREAM_JOURNAL_H
#define QUILLMTX_STREAM_JOURNAL_H

#include <cstdint>
#include <string>

#include "platform/file.h"

struct journal;

// What a run found of an earlier run's journal for its listing.
enum class found {
	none,
	restored,	// played back: yesterday's listing whole again
	unfinished,	// never complete, so the listing was never touched:
			// removed
	foreign,	// not a journal of this listing's, or not the run's
			// own: left alone
	stuck,		// this listing's, but it could not be played back
};

struct recovery {
	found what = found::none;
	std::string name;	// the journal
	uint64_t bytes = 0;	// restored: yesterday's length
	int err = 0;		// stuck: why
};

// Looks for a journal that an earlier run left for the listing `path`,
// open for writing at fd, which is `st`, and plays it back. The
// listing's lock is taken (for at most `wait` seconds) before a journal
// is looked at, since a run that is copying holds its journal and the
// lock until it is done. -1 with errno when the lock was not had
// (EWOULDBLOCK) or a journal of this listing's could not be played back
// (r->what is stuck); otherwise 0, r saying what was found.
int journal_recover(const char *path, int fd, const sys_stat &st, int wait, recovery *r);

// Keeps the bytes of the listing `path`, read at `in` (a descriptor of
// the file open for writing at fd, which is `st`), in a new journal,
// synced with its name. Null, with errno, when it cannot be made whole;
// then *name is the journal that failed, and nothing is left of it.
journal *journal_begin(const char *path, int in, const sys_stat &st, std::string *name);
// The journal's file.
const std::string &journal_name(const journal *j);
// Writes yesterday's bytes back over the listing open at fd, cuts it to
// their length and syncs it: 0, or -1 with errno. The journal stays.
int journal_playback(journal *j, int fd);
// Removes the journal, once the listing open at fd is whole (today's or
// yesterday's, synced), and frees j. Where it cannot be removed it is
// made unplayable, so that the next run does not put yesterday's back;
// -1 with errno then.
int journal_end(journal *j);
// Frees j and leaves the journal for the next run.
void journal_keep(journal *j);

#endif
