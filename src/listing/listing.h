// The combined listing: banner, copy of each listing with the counting of
// file entries and bytes, and the totals written back into the banner.
#ifndef QUILLMTX_LISTING_H
#define QUILLMTX_LISTING_H

#include <cstdint>

#include "textio/textio.h"

// The combined listing, and the listing being copied into it.
extern tstream *fp1, *fp2;
// Run totals: file entries counted and their sizes summed over all
// listings. 64-bit, since file areas pass 2 GiB.
extern int64_t total_files, total_bytes;

// Appends fp2 to fp1, followed by four line ends, adding to the totals.
void conv();

// Writes the banner to the empty fp1 with `title` and the current time;
// leaves fp1 at its end.
void header(const char *title);
// Writes the totals into the banner's time row; nothing when no banner
// has been written.
void totals();
// The decimal text of `pig` in `buf`, grouped in threes with commas and
// padded with spaces to at least `space` characters, commas not counted;
// returns its length. buf holds 27 + space bytes at least.
int comma(char *buf, int64_t pig, int space);

// The clock the banner reads; tests fix it.
void setclock(int64_t t);

#endif
