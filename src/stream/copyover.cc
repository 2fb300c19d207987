#include "stream/copyover.h"

#include <cerrno>
#include <cstdlib>

#include "platform/journal.h"
#include "platform/newfile.h"
#include "stream/journal.h"

constexpr size_t CHUNK = 256 * 1024;

// A FIFO's reader takes the bytes as they come; there is nothing to keep
// or to cut.
static int
stream(int fd, int from, char *buf)
{
	int64_t at = 0;
	long n;

	while ((n = sys_pread(from, buf, CHUNK, at)) > 0) {
		if (sys_write(fd, buf, static_cast<size_t>(n)) != 0)
			return -1;
		at += n;
	}
	return n < 0 ? -1 : 0;
}

// Today's bytes over the listing, its length set first (so that a system
// that refuses it, such as Windows for a file another program has
// mapped, refuses before a byte is written), then synced.
static int
overwrite(int fd, int from, int64_t size, char *buf)
{
	int64_t at = 0;
	long n;

	if (sys_setsize(fd, size) != 0)
		return -1;
	while (at < size) {
		if ((n = sys_pread(from, buf, CHUNK, at)) < 0)
			return -1;
		if (n == 0) {
			// Today's file is shorter than it was when it was
			// looked at: not the file that was synced.
			errno = EIO;
			return -1;
		}
		if (sys_pwrite(fd, buf, static_cast<size_t>(n), at) != 0)
			return -1;
		at += n;
	}
	return sys_sync(fd);
}

static int
regular(const char *path, int fd, int from, copyfail *f, char *buf)
{
	sys_stat now, today;
	journal *j;
	int in;

	// Under the listing's lock: what it holds now is what is kept.
	if (!sys_statfd(fd, &now) || !sys_statfd(from, &today))
		return -1;
	// Yesterday's bytes are read through a descriptor of the file the
	// run holds; a listing the run may write but not read cannot be
	// kept, and so is not written over.
	if ((in = sys_reopenr(fd, path)) == -1)
		return -1;
	j = journal_begin(path, in, now, &f->failed);
	int e = errno;
	(void)sys_close(in);
	if (j == nullptr) {
		errno = e;
		return -1;
	}
	// Room for all of today's, where the file system can promise it: a
	// disk that fills then fails the run before a byte changes. What
	// ext4 and XFS reserved past the end before they ran out stays
	// reserved until the file is cut: to the length it has.
	if (sys_reserve(fd, static_cast<int64_t>(today.size)) != 0 && errno != EOPNOTSUPP) {
		e = errno;
		(void)sys_setsize(fd, static_cast<int64_t>(now.size));
		(void)journal_end(j);
		errno = e;
		return -1;
	}
	if (overwrite(fd, from, static_cast<int64_t>(today.size), buf) != 0) {
		e = errno;
		if (journal_playback(j, fd) != 0) {
			f->kept = journal_name(j);
			f->undo = errno;
			journal_keep(j);
		} else
			(void)journal_end(j);
		errno = e;
		return -1;
	}
	// Today's is whole on the disk: the journal's end is the change's.
	// One that cannot be removed is marked spent, so that nothing puts
	// yesterday's back: today's stays, and the run has done its work.
	(void)journal_end(j);
	return 0;
}

int
copyover(const char *path, int fd, const sys_stat &st, int from, copyfail *f)
{
	char *buf = static_cast<char *>(malloc(CHUNK));
	int r;

	*f = copyfail();
	if (buf == nullptr)
		return -1;
	if (!st.regular)
		r = stream(fd, from, buf);
	else {
		// A signal in the middle would leave the journal to the next
		// run: the signals wait, and end the run once the copy is
		// whole or undone. Not for a FIFO, whose reader may never
		// read to the end.
		sys_hold_ending();
		r = regular(path, fd, from, f, buf);
		sys_release_ending();
	}
	int e = errno;
	free(buf);
	errno = e;
	return r;
}
