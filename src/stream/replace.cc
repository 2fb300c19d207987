#include "stream/replace.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/newfile.h"

enum class way { replaced, copied, inplace };

struct outfile {
	writer *w;
	way how;
	sys_newfile *made;	// the new file; null when written in place
	char *target;		// the file the new one replaces
	int fd;			// the old file, open for writing; -1 when none
	sys_stat old;		// what fd is
	std::vector<outtry> tried;	// the folders that refused a new file
	std::string folder;	// the temporary folder of the new file, or empty
	int64_t free;		// bytes free for the new file, -1 unknown
	int64_t freeold;	// and beside the old listing
	copyfail fail;		// what a failed copy over left
};

static void
freeout(outfile *o)
{
	int e = errno;

	if (o->fd != -1)
		(void)sys_close(o->fd);
	free(o->target);
	delete o;
	errno = e;
}

// Refusals of a folder the run may not make a file in, on both systems
// (Windows gives its own as these): the next folder is tried.
static bool
refused(int e)
{
	return e == EACCES || e == EPERM || e == EROFS;
}

// Whether a rename can put a new file in place of `st` and keep what it
// is: a regular file with no other names, which the run may rename, in
// a folder that lets the new file's name go again.
static bool
renamable(const char *path, const sys_stat &st, bool keepsnames)
{
	return st.regular && st.nlink == 1 && !keepsnames && !sys_newfile_mustcopy(path, &st);
}

// Gives the new file beside the old listing all the old one has, before
// a byte is written to it, so that no moment shows today's listing to
// more than yesterday's: 0, 1 where it cannot have them all (so it must
// be copied over the old one, which keeps them), -1 with errno.
static int
likeold(outfile *o, int fd)
{
	int r;

	// The owner and group first, with the ACL the folder gave it gone;
	// then the old one's ACL and attributes, which set its permissions;
	// the mode, its set-id bits, last.
	if ((r = sys_newfile_setmeta(fd, &o->old)) != 0 || (r = sys_newfile_copyattrs(fd, o->fd)) != 0)
		return r;
	return sys_newfile_setmode(fd, &o->old);
}

// Makes the new file for the old listing, and so chooses the way: beside
// it, to be renamed over it where that keeps what it is; else in the
// temporary folders in turn, to be copied over it. None anywhere: the
// listing is written in place, as o->tried tells. False, with errno, on
// any other failure.
static bool
makenew(outfile *o, int *fd)
{
	bool keeps = sys_newfile_keepsnames(o->target);
	int r;

	// A folder that keeps every name would keep the new file's too: a
	// file without a name, or none there.
	if ((o->made = sys_newfile_create(o->target, nullptr, fd, &o->old, !keeps)) != nullptr) {
		o->how = way::copied;
		if (renamable(o->target, o->old, keeps)) {
			if ((r = likeold(o, *fd)) < 0) {
				int e = errno;
				(void)sys_newfile_drop(o->made);
				o->made = nullptr;
				errno = e;
				return false;
			}
			if (r == 0)
				o->how = way::replaced;
		}
		return true;
	}
	// A full disk or any other failure would make the same writes fail
	// in place, after the old listing was emptied.
	if (!refused(errno))
		return false;
	o->tried.push_back({"", errno});
	for (const std::string &dir : sys_tmpfolders()) {
		if ((o->made = sys_newfile_create(o->target, dir.c_str(), fd, &o->old, true)) != nullptr) {
			// A folder with less room than yesterday's listing
			// took (or none at all) is full for today's.
			int64_t room = sys_freespace(*fd);
			if (room < 0 || (room > 0 && static_cast<uint64_t>(room) >= o->old.size)) {
				o->how = way::copied;
				o->folder = dir;
				return true;
			}
			(void)sys_newfile_drop(o->made);
			o->made = nullptr;
			errno = ENOSPC;
		}
		o->tried.push_back({dir, errno});
	}
	// Written in place only where nothing else can be: a FIFO's reader
	// must get the whole listing or none.
	if (!o->old.regular) {
		errno = o->tried.back().err;
		return false;
	}
	o->how = way::inplace;
	return true;
}

outfile *
outopen(const char *path, size_t bufsize, std::vector<outtry> *tried, recovery *rec, const wtuning &tune)
{
	outfile *o = new (std::nothrow) outfile{};
	sys_stat st;
	int fd;

	if (o == nullptr)
		return nullptr;
	o->fd = -1;
	o->free = -1;
	o->freeold = -1;
	if (rec != nullptr)
		*rec = recovery();
	if ((o->target = sys_resolvelinks(path)) == nullptr) {
		freeout(o);
		return nullptr;
	}
	// An existing file is opened as a shell would open it, which is
	// where the system says whether the run may write it at all; all
	// that is known of it from then on is read from that descriptor.
	if (sys_statpath(o->target, &st)) {
		if ((o->fd = sys_openw(o->target)) == -1 || !sys_statfd(o->fd, &o->old)) {
			freeout(o);
			return nullptr;
		}
		if (o->old.dir) {
			errno = EISDIR;
			freeout(o);
			return nullptr;
		}
		// What an earlier run's copy over it left is put right before
		// anything else: yesterday's listing, whole again.
		recovery seen;
		int r = journal_recover(o->target, o->fd, o->old, LOCKWAIT, &seen);
		if (rec != nullptr)
			*rec = seen;
		if (r != 0 || (seen.what == found::restored && !sys_statfd(o->fd, &o->old))) {
			freeout(o);
			return nullptr;
		}
	}
	if (o->fd == -1) {
		// A new listing: made beside, where it is to be, or not at all.
		o->how = way::replaced;
		o->made = sys_newfile_create(o->target, nullptr, &fd, nullptr, true);
	} else if (o->old.device) {
		// Nothing to keep: NUL, /dev/null.
		o->how = way::inplace;
	} else if (!makenew(o, &fd)) {
		if (tried != nullptr && o->tried.size() > 1)
			*tried = o->tried;
		freeout(o);
		return nullptr;
	}
	if (o->how == way::inplace)
		fd = o->fd;
	else if (o->made == nullptr) {
		freeout(o);
		return nullptr;
	}
	if ((o->w = wattach(fd, bufsize, tune)) == nullptr || wfile(o->w) == nullptr) {
		// A file that cannot be looked at cannot be told from the
		// files the run must not write.
		int e = o->w == nullptr ? ENOMEM : errno;
		if (o->w != nullptr)
			wabandon(o->w);
		if (o->how == way::inplace)
			o->fd = -1;	// closed with the writer, or never its
		if (o->made != nullptr)
			(void)sys_newfile_drop(o->made);
		errno = e;
		freeout(o);
		return nullptr;
	}
	if (o->how == way::inplace)
		o->fd = -1;	// the writer's now
	else {
		o->free = sys_freespace(fd);
		o->freeold = o->fd != -1 ? sys_freespace(o->fd) : -1;
	}
	return o;
}

writer *
outwriter(const outfile *o)
{
	return o->w;
}

bool
outholds(const outfile *o, const sys_stat &st)
{
	const sys_stat *written = wfile(o->w);

	return (written != nullptr && sys_samefile(st, *written)) || (outold(o) != nullptr && sys_samefile(st, o->old));
}

const sys_stat *
outold(const outfile *o)
{
	if (o->how == way::inplace)
		return wfile(o->w);
	return o->fd != -1 ? &o->old : nullptr;
}

bool
outuses(const outfile *o, int fd)
{
	return fd == wfd(o->w) || (o->fd != -1 && fd == o->fd);
}

bool
outinplace(const outfile *o, std::vector<outtry> *tried)
{
	if (tried != nullptr)
		*tried = o->tried;
	return o->how == way::inplace;
}

bool
outcopied(const outfile *o)
{
	return o->how == way::copied;
}

int64_t
outfree(const outfile *o, bool listing, std::string *folder)
{
	if (listing) {
		folder->clear();
		return o->freeold;
	}
	*folder = o->folder;
	return o->free;
}

int
outbegin(outfile *o)
{
	const sys_stat *written = wfile(o->w);

	// Devices such as /dev/null cannot be truncated and need not be.
	if (o->how != way::inplace || written == nullptr || !written->regular)
		return 0;
	if (sys_lock(wfd(o->w), LOCKWAIT) != 0)
		return -1;
	return sys_truncate(wfd(o->w));
}

// Copies the finished new file over the old one, under its lock.
static bool
copyover(outfile *o)
{
	int from;

	if (sys_lock(o->fd, LOCKWAIT) != 0 || (from = sys_newfile_readfd(o->made)) == -1 ||
	    copyover(o->target, o->fd, o->old, from, &o->fail) != 0) {
		o->fail.copying = true;
		return false;
	}
	int e = errno;
	if (sys_close(o->fd) != 0) {
		o->fd = -1;
		return false;
	}
	o->fd = -1;
	errno = e;
	return true;
}

// Renames the new file over the old one; where the rename is refused
// although the new file could be made beside it (another user's file in
// a sticky directory, a bind-mounted file, another file system), it is
// copied over the old one instead.
static bool
renameorcopy(outfile *o)
{
	if (sys_newfile_rename(o->made, o->target, &o->fd) == 0) {
		o->made = nullptr;
		return true;
	}
	int e = errno;
	// On Windows, another program may hold the old listing open (a door,
	// a viewer) without sharing its deletion: the move is refused, and
	// the copy through the run's own handle is what that program allows.
	if (o->fd == -1 || (e != EPERM && e != EACCES && e != EBUSY && e != EXDEV && e != SYS_EINUSE))
		return false;
	return copyover(o);
}

int
outcommit(outfile *o, copyfail *f)
{
	bool ok;
	int e;

	if (f != nullptr)
		*f = copyfail();
	if (o->how == way::inplace) {
		ok = wclose(o->w) == 0;
		freeout(o);
		return ok ? 0 : -1;
	}
	// The new file has had the old one's owner, ACL and mode since it
	// was made; a write clears the set-id bits, given back now. Then all
	// of it to the disk before the rename, or a power cut could leave
	// the name on a file whose data never got there. A file to be
	// copied needs only its data, on the disk first: a write that fails
	// there fails before the old listing is touched.
	ok = wdrain(o->w) == 0;
	if (ok && o->how == way::replaced && o->fd != -1 && (o->old.mode & 06000) != 0)
		ok = sys_newfile_setmode(wfd(o->w), &o->old) == 0;	// errno: why not
	ok = ok && sys_sync(wfd(o->w)) == 0;
	e = errno;
	// The first failure's reason is the one told: a failed close's own
	// when all before it went well.
	if (wclose(o->w) != 0 && ok) {
		ok = false;
		e = errno;
	}
	if (ok && o->how == way::replaced)
		ok = renameorcopy(o);
	else if (ok)
		ok = copyover(o);
	else
		errno = e;
	if (o->made != nullptr) {
		e = errno;
		(void)sys_newfile_drop(o->made);
		errno = e;
	}
	if (f != nullptr)
		*f = o->fail;
	freeout(o);
	return ok ? 0 : -1;
}

void
outdiscard(outfile *o)
{
	if (o->made == nullptr)
		(void)wclose(o->w);
	else {
		wabandon(o->w);
		(void)sys_newfile_drop(o->made);
	}
	freeout(o);
}
