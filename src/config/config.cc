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

// The bytes of a UTF-8 byte-order mark that `s` begins with, when it
// begins with the whole mark or a part of it cut short (EF BB, or EF not
// followed by BB): saved by a tool that lost the rest, they are the
// mark's, not a name's.
static size_t
markbytes(const std::string &s)
{
	size_t k = 0;

	while (k < sizeof bom - 1 && k < s.size() && s[k] == bom[k])
		k++;
	return k;
}

// Whether the first line is UTF-16: a UTF-16 byte-order mark, or, without
// one, every second byte a NUL (ASCII saved as UTF-16, little- or
// big-endian), which no name can hold.
static bool
utf16(const std::string &s)
{
	bool odd = true, even = true;

	if (s.size() >= 2 && ((s[0] == '\xff' && s[1] == '\xfe') || (s[0] == '\xfe' && s[1] == '\xff')))
		return true;
	if (s.size() < 2)
		return false;
	for (size_t i = 0; i < s.size(); i++)
		if (s[i] != '\0')
			(i % 2 == 0 ? even : odd) = false;
	return odd || even;
}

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
	if (pos->no == 0) {
		size_t mark = markbytes(l.text);
		if (utf16(l.text)) {
			pos->form = cfgform::utf16;
			return false;
		}
		// One line, the whole file, that lost carriage returns: the
		// lines of an old Mac editor, which read as one would name a
		// file of them all.
		if (!ended && rcrs(r) > 0) {
			pos->form = cfgform::crlines;
			return false;
		}
		l.text.erase(0, mark);
		// A file that holds the mark alone is an empty file, saved
		// by an editor that writes one: no line, as "" gives none.
		// With a line feed after it, it is an empty first line.
		if (mark == sizeof bom - 1 && l.text.empty() && !ended)
			return false;
		pos->bom = mark > 0;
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
