// The configuration, quillmtx.cfg, read a line at a time: one value per
// line, in order (the combined listing, the title, the listings), lines
// that begin with / being comments. Only the line at hand is kept, so a
// configuration of any length costs the run the same memory.
#ifndef QUILLMTX_CONFIG_CONFIG_H
#define QUILLMTX_CONFIG_CONFIG_H

#include <string>

#include "stream/reader.h"

// The configuration's name, in the current directory.
extern const char cfgname[];

// What a line is, by its place among the values.
enum class cfgkind { comment, output, title, listing };

// A line, numbered from 1 as an editor shows it, without its line feed.
struct cfgline {
	long no;
	std::string text;
	cfgkind kind;
};

// A configuration in a form the run cannot read as lines: no line of it
// is taken, and the run ends before anything is made.
enum class cfgform {
	lines,		// lines of UTF-8 or ANSI text: none of the below
	utf16,		// saved as UTF-16, with a byte-order mark or without
	crlines,	// lines ended by a carriage return alone (old Mac editors)
};

// The position in a configuration open on a reader.
struct cfgpos {
	long no = 0;		// lines read so far
	int values = 0;		// value lines among them
	bool bom = false;	// the first line began with a byte-order mark,
				// or a part of one
	bool nomem = false;	// a line too long for the memory there is
	cfgform form = cfgform::lines;
};

// Reads the next line into `l`. False at the end, and when the read
// failed or a line could not be held (rerror, or pos->nomem): a line cut
// short is no line, since acted on it could name a file that the whole
// line does not. A UTF-8 byte-order mark at the very start of the file
// is no part of the first line (pos->bom says it was there): editors on
// Windows save one unasked; so is a mark cut short (EF, or EF BB), which
// pos->bom tells too. A file of the whole mark alone has no line. A file
// in a form that is no lines (pos->form) has none either.
bool cfgnext(reader *r, cfgpos *pos, cfgline &l);

// Reads the next line into `line`, without its line feed. False when
// there are no more lines; a last line without a line feed is a line, an
// empty remainder after the last line feed is not. *ended, where given,
// says whether the line ended in a line feed.
bool next_line(reader *r, std::string &line, bool *ended = nullptr);

#endif
