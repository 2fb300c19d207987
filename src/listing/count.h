// The counting rule of a listing, in one place: which lines are file
// entries and which digits are their sizes. A line is a file entry when
// it begins with a letter, except the listing's first line (a heading).
// From the first file entry on, the digits in columns 14 to 22 of every
// line are joined into a size, added once, when the line reaches column
// 22 or ends. The fast forms that count whole lines in blocks stand
// beside the byte-by-byte one, and give the same counts.
#ifndef QUILLMTX_LISTING_COUNT_H
#define QUILLMTX_LISTING_COUNT_H

#include <cstddef>
#include <cstdint>

#include "listing/listing.h"

// Where a line's size stands.
enum { SIZEFROM = 14, SIZETO = 22 };

// What the counting of whole lines carries from one line to the next,
// and what it has counted in the run at hand: sizes are summed without
// the check for saturation, since each is below 10^9 and a run holds far
// fewer than 10^10 lines, and added to the totals, saturated, at the end
// of the run, which gives the same total as saturating each.
struct linecount {
	int64_t files = 0;
	uint64_t sum = 0;
	bool first = true;	// still on the listing's first line
	bool counting = false;	// a file entry has been seen
};

// Counting state of one listing: the whole-line state, and the line that
// one run cut off and the next goes on with.
struct counter {
	linecount lines;
	int64_t col = 0;	// column of the last byte seen; 0 at a line start
	int num = 0;		// digits gathered on this line
	int64_t size = 0;
};

// Counts the run p[0..n) of the listing's text and adds what it found to
// `t`. READSLACK bytes after it are readable.
void count_run(counter &k, const unsigned char *p, size_t n, totals &t);
// The listing has ended: a last line without a line feed adds its size.
void count_end(counter &k, totals &t);

#endif
