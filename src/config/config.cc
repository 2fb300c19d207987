#include "config/config.h"

#include <new>

const char cfgname[] = "quillmtx.cfg";

bool
next_line(reader *r, std::string &line, bool *ended)
{
	const unsigned char *p;
	size_t n, k;
	bool any = false;

	line.clear();
	if (ended != nullptr)
		*ended = false;
	// Lines are taken whole, whatever their length; the stream has
	// already dropped carriage returns and stops at a Ctrl-Z.
	while ((n = rread(r, &p)) > 0) {
		any = true;
		for (k = 0; k < n && p[k] != '\n'; k++)
			;
		line.append(reinterpret_cast<const char *>(p), k);
		if (k < n) {
			rputback(r, n - k - 1);
			if (ended != nullptr)
				*ended = true;
			return true;
		}
	}
	// A line cut short by a read error is not a line.
	return any && !rerror(r);
}

static const char bom[] = "\xef\xbb\xbf";

bool
cfgnext(reader *r, cfgpos *pos, cfgline &l)
{
	bool ended;

	try {
		if (!next_line(r, l.text, &ended))
			return false;
	} catch (const std::bad_alloc &) {
		// A line longer than the memory there is: the run cannot
		// see all it was asked to do, as after a read error.
		pos->nomem = true;
		l.text.clear();
		l.text.shrink_to_fit();
		return false;
	}
	if (pos->no == 0 && l.text.compare(0, sizeof bom - 1, bom) == 0) {
		l.text.erase(0, sizeof bom - 1);
		// A file that holds the mark alone is an empty file, saved
		// by an editor that writes one: no line, as "" gives none.
		// With a line feed after it, it is an empty first line.
		if (l.text.empty() && !ended)
			return false;
		pos->bom = true;
	}
	l.no = ++pos->no;
	if (!l.text.empty() && l.text[0] == '/')
		l.kind = cfgkind::comment;
	else {
		l.kind = pos->values == 0 ? cfgkind::output : pos->values == 1 ? cfgkind::title : cfgkind::listing;
		pos->values++;
	}
	return true;
}
