#include "stream/replace.h"

#include <cerrno>
#include <cstdlib>

#include "platform/newfile.h"

struct outfile {
	writer *w;
	sys_newfile *nf;	// the new file; null when written in place
	char *target;		// the file the new one replaces
	bool had;		// the target existed, as `old`
	sys_stat old;
};

static void
freeout(outfile *o)
{
	free(o->target);
	free(o);
}

// The file itself, opened for writing without truncating it.
static bool
openinplace(outfile *o, const char *path, size_t bufsize)
{
	int fd = sys_openw(path);

	if (fd == -1 || (o->w = wattach(fd, bufsize)) == nullptr)
		return false;
	// A file that cannot be looked at cannot be told from the files
	// the run must not write.
	if (wfile(o->w) == nullptr) {
		(void)wclose(o->w);
		return false;
	}
	o->had = true;
	o->old = *wfile(o->w);
	return true;
}

outfile *
outopen(const char *path, size_t bufsize)
{
	outfile *o = static_cast<outfile *>(calloc(1, sizeof *o));
	int fd;

	if (o == nullptr)
		return nullptr;
	if ((o->target = sys_resolvelinks(path)) == nullptr) {
		freeout(o);
		return nullptr;
	}
	o->had = sys_statpath(o->target, &o->old);
	// A file the run may not write stays as it is, as when it was
	// written in place: a rename could replace it all the same, where
	// the directory lets the run create files.
	if (o->had && !sys_writable(o->target)) {
		freeout(o);
		return nullptr;
	}
	// A rename would cut a file from its other names, and cannot put a
	// device or a FIFO in place: those are written where they are.
	// Nor can a rename put a new file in place of another user's in a
	// sticky directory: known beforehand, it is written in place now.
	if ((!o->had || (o->old.regular && o->old.nlink == 1)) &&
	    !(o->had && sys_newfile_mustinplace(o->target))) {
		if ((o->nf = sys_newfile_create(o->target, &fd, o->had ? &o->old : nullptr)) != nullptr) {
			if ((o->w = wattach(fd, bufsize)) == nullptr) {
				(void)sys_newfile_drop(o->nf);
				freeout(o);
				return nullptr;
			}
			return o;
		}
		// Only a directory the run may not write sends the output to
		// be written in place, as it always was. A full disk or any
		// other failure would make the same writes fail there, after
		// the old listing was truncated.
		if (errno != EACCES && errno != EPERM) {
			freeout(o);
			return nullptr;
		}
	}
	if (!openinplace(o, path, bufsize)) {
		freeout(o);
		return nullptr;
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
	const sys_stat *self = wfile(o->w);

	return (self != nullptr && sys_samefile(st, *self)) || (o->had && sys_samefile(st, o->old));
}

bool
outinplace(const outfile *o)
{
	return o->nf == nullptr;
}

int
outbegin(outfile *o)
{
	const sys_stat *self = wfile(o->w);

	// Devices such as /dev/null cannot be truncated and need not be.
	if (o->nf != nullptr || self == nullptr || !self->regular)
		return 0;
	return sys_truncate(wfd(o->w));
}

// Renames the new file over the old one; where the rename is refused
// although the new file could be made beside it (another user's file in a
// sticky directory, a bind-mounted file, another file system), the old
// file is written in place, as it was before files were replaced, and the
// new one is dropped. True when the listing is in place either way.
static bool
putinplace(outfile *o)
{
	if (sys_newfile_putinplace(o->nf, o->target) == 0) {
		o->nf = nullptr;
		return true;
	}
	int e = errno;
	if (!o->had || (e != EPERM && e != EACCES && e != EBUSY && e != EXDEV))
		return false;
	if (sys_newfile_copyover(o->nf, o->target, &o->old) != 0) {
		// No way to write in place here: the rename's reason stands.
		if (errno == ENOTSUP)
			errno = e;
		return false;
	}
	e = errno;
	(void)sys_newfile_drop(o->nf);
	o->nf = nullptr;
	errno = e;
	return true;
}

int
outcommit(outfile *o)
{
	bool ok;
	int e;

	if (o->nf == nullptr) {
		ok = wclose(o->w) == 0;
		freeout(o);
		return ok ? 0 : -1;
	}
	// The mode before the ACL, which sets the mode's group bits as the
	// old file had them; then all of it to the disk before the rename,
	// or a power cut could leave the name on a file whose data never
	// got there.
	ok = wdrain(o->w) == 0 && sys_newfile_setmeta(wfd(o->w), o->had ? &o->old : nullptr) == 0 &&
	    (!o->had || sys_newfile_copyattrs(wfd(o->w), o->target) == 0) && sys_sync(wfd(o->w)) == 0;
	e = errno;
	// The first failure's reason is the one told: a failed close's own
	// when all before it went well.
	if (wclose(o->w) != 0 && ok) {
		ok = false;
		e = errno;
	}
	if (ok)
		ok = putinplace(o);
	else
		errno = e;
	if (!ok) {
		e = errno;
		(void)sys_newfile_drop(o->nf);
		errno = e;
	}
	freeout(o);
	return ok ? 0 : -1;
}

void
outdiscard(outfile *o)
{
	if (o->nf == nullptr)
		(void)wclose(o->w);
	else {
		wabandon(o->w);
		(void)sys_newfile_drop(o->nf);
	}
	freeout(o);
}
