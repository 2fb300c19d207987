// The combined listing: the banner, the copy of each listing with the
// counting of file entries and bytes, and the totals written back into
// the banner.
#ifndef QUILLMTX_LISTING_H
#define QUILLMTX_LISTING_H

#include <cstdint>
#include <ctime>

#include "stream/reader.h"
#include "stream/writer.h"

// File entries counted and their sizes summed over all listings so far.
// 64-bit, since file areas pass 2 GiB.
struct totals {
	int64_t files = 0;
	int64_t bytes = 0;
};

// Appends the listing read by `in` to `out`, followed by four line ends,
// and adds its entries and sizes to `t`.
void append_listing(reader *in, writer *out, totals &t);

// Writes the banner to the empty `out` with `title` and the time `when`,
// leaving `out` at its end; returns the offset where the totals go.
int64_t write_banner(writer *out, const char *title, const std::tm &when);
// Writes the totals into the banner's time row at `slot`, then goes back
// to the end of `out`.
void write_totals(writer *out, int64_t slot, const totals &t);

// The longest text group_digits makes, without its padding and the NUL:
// 19 digits, 6 commas and a sign.
constexpr int GROUPED = 26;
// The decimal text of `value` in `buf`, grouped in threes with commas and
// padded with spaces to at least `width` characters, commas not counted;
// returns its length. buf holds GROUPED + width + 1 bytes at least.
int group_digits(char *buf, int64_t value, int width);

#endif
