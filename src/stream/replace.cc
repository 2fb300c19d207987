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
	if (!o->had || (o->old.regular && o->old.nlink == 1)) {
		if ((o->nf = sys_newfile_create(o->target, &fd)) != nullptr) {
			if ((o->w = wattach(fd, bufsize)) == nullptr) {
				(void)sys_newfile_drop(o->nf);
				freeout(o);
				return nullptr;
			}
			return o;
		}
		// Only a directory the run may not write (or a name with no
		// room for the new file's suffix) sends the output to be
		// written in place, as it always was. A full disk or any
		// other failure would make the same writes fail there, after
		// the old listing was truncated.
		if (errno != EACCES && errno != EPERM && errno != ENAMETOOLONG) {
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

int
outcommit(outfile *o)
{
	bool ok;

	if (o->nf == nullptr) {
		ok = wclose(o->w) == 0;
		freeout(o);
		return ok ? 0 : -1;
	}
	ok = wdrain(o->w) == 0 && sys_newfile_setmeta(wfd(o->w), o->had ? &o->old : nullptr) == 0;
	ok = wclose(o->w) == 0 && ok;
	ok = ok && sys_newfile_putinplace(o->nf, o->target) == 0;
	if (!ok)
		(void)sys_newfile_drop(o->nf);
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
