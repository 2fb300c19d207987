#include "config/ahead.h"

#include <cerrno>

// Whether the listing line `l` names `file`: one look at the name, which
// may be a link or another spelling of the same file.
static bool
names(const cfgline &l, const sys_stat &file)
{
	sys_stat st;

	return l.kind == cfgkind::listing && sys_statpath(l.text.c_str(), &st) && st.regular &&
	    sys_samefile(st, file);
}

// Why the configuration could not be read on: errno set from what failed.
static int
readfailed(const reader *r, const cfgpos &at)
{
	errno = at.nomem ? ENOMEM : rerrno(r);
	return -1;
}

int
cfgahead(reader *r, const cfgpos &pos, const sys_stat *file, long *twice)
{
	cfgpos at = pos;
	cfgline l;

	*twice = 0;
	while (cfgnext(r, &at, l))
		if (*twice == 0 && file != nullptr && names(l, *file))
			*twice = l.no;
	if (at.nomem || rerror(r))
		return readfailed(r, at);
	// Back to where the run stood: the same lines read again, one at a
	// time, from the first.
	if (!rrewind(r))
		return -1;
	at = cfgpos();
	while (at.no < pos.no)
		if (!cfgnext(r, &at, l)) {
			if (at.nomem || rerror(r))
				return readfailed(r, at);
			// Shorter than a moment ago: changed under the run.
			errno = EIO;
			return -1;
		}
	// The values read again must be the values read before.
	if (at.values != pos.values || at.bom != pos.bom) {
		errno = EIO;
		return -1;
	}
	return 0;
}
