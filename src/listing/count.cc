#include "listing/count.h"
#include "listing/countforms.h"

#include <cstring>

#include "listing/sizefield.h"
#include "scan/scan.h"

static bool
isletter(unsigned char c)
{
	// Setting the case bit folds a-z onto A-Z without a branch.
	return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}

static void
addbytes(totals &t, int64_t n)
{
	// Saturates rather than wrapping into a negative total.
	t.bytes = t.bytes > INT64_MAX - n ? INT64_MAX : t.bytes + n;
}

// The line counted byte by byte has reached the end of its size field:
// its digits, if any, are its size.
static void
takesize(counter &k)
{
	if (k.num > 0)
		k.lines.sum += static_cast<uint64_t>(k.size);
	k.num = 0;
	k.size = 0;
}

// Counts byte by byte: the line that a run cut off, and the start of the
// line that the next run goes on with.
static void
count(counter &k, const unsigned char *p, const unsigned char *e)
{
	const unsigned char *lf;
	unsigned char c;

	while (p < e) {
		if (k.col == 0 && !k.lines.first && isletter(*p)) {
			k.lines.files++;
			k.lines.counting = true;
		}
		if (k.lines.counting && k.col < SIZETO) {
			// At most 22 bytes of the line are looked at one by one.
			for (; p < e && k.col < SIZETO; p++) {
				c = *p;
				if (c == '\n')
					break;
				k.col++;
				if (k.col >= SIZEFROM && c >= '0' && c <= '9') {
					k.size = k.size * 10 + (c - '0');
					k.num++;
				}
				if (k.col == SIZETO)
					takesize(k);
			}
			if (p == e || *p != '\n')
				continue;
		} else {
			lf = static_cast<const unsigned char *>(memchr(p, '\n', static_cast<size_t>(e - p)));
			if (lf == nullptr) {
				// Nothing more of this line is looked at, so its
				// exact column no longer matters.
				k.col = SIZETO;
				return;
			}
			p = lf;
		}
		takesize(k);
		k.lines.first = false;
		k.col = 0;
		p++;
	}
}

// A whole line, from column 1 to its line feed, in one run: its size
// field can be read off directly. Written without branches on the data,
// which are as unpredictable as the listing itself: the size is read
// whatever the line, and added only once entries are counted (adding 0
// when the field holds no digit changes nothing). The line is readable
// for 32 bytes from its start, READSLACK past the run.
static inline void
countline(linecount &k, const unsigned char *p, size_t len)
{
	bool entry = !k.first & (len > 0) & isletter(*p);
	uint64_t size = static_cast<uint64_t>(joinfield(p, len));

	k.files += entry;
	k.counting |= entry;
	k.first = false;
	k.sum += size & (0 - static_cast<uint64_t>(k.counting));
}

// countline, for a line whose size field holds no digit: the size is 0,
// and only whether the line is an entry counts.
static inline void
countentry(linecount &k, const unsigned char *p, size_t len)
{
	bool entry = !k.first & (len > 0) & isletter(*p);

	k.files += entry;
	k.counting |= entry;
	k.first = false;
}

// The whole-line forms count into a copy of the state, written back at
// the end: the text is read through unsigned char, which may alias
// anything, so counts kept in the caller's struct would be loaded and
// stored again at every line, a chain of memory round trips through
// every line of the run.
const unsigned char *
wholelines_bytes(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	linecount c = k;

	eachlf(ls, static_cast<size_t>(e - ls), [&](const unsigned char *lf) {
		countline(c, ls, static_cast<size_t>(lf - ls));
		ls = lf + 1;
	});
	k = c;
	return ls;
}

#if QUILLMTX_SCAN != SCAN_BYTES

// Counts the line of len bytes at p, which ends in the block q: where its
// size field lies in the block, the block's digits tell whether it holds
// any, and most lines of a listing (descriptions, rules, headings) have
// none there, so that their size need not be read.
static inline void
eachline(linecount &k, const unsigned char *q, uint64_t digits, const unsigned char *p, size_t len)
{
	size_t w = fieldwidth(len);

	// A line too short for the field, or whose field (then wholly in
	// the block, before its line feed) holds no digit.
	if (w == 0 || (p + SIZEFIELD >= q && ((digits >> (p + SIZEFIELD - q)) & ((uint64_t(1) << w) - 1)) == 0))
		countentry(k, p, len);
	else
		countline(k, p, len);
}

// Counts the whole lines from ls on, sixty-four bytes at a time; returns
// the start of the line that the run ends in. A block whose lines, but
// the first, neither begin with a letter nor (once entries are counted)
// reach the size field changes no count: it is passed over whole, which
// makes runs of empty and short lines cheap. Inlined into each form, so
// that the block scans of S are compiled for its processor; the counts
// kept in a copy, as in wholelines_bytes.
template <typename S>
__attribute__((always_inline)) static inline const unsigned char *
wholelines_with(linecount &kept, const unsigned char *ls, const unsigned char *e)
{
	linecount k = kept;
	const unsigned char *q = ls;
	uint64_t m, rest, starts, near, upto, entries, want, digits;
	int last;

	for (; e - q >= 64; q += 64) {
		if ((m = S::lf64(q)) == 0)
			continue;
		digits = S::digits64(q);
		eachline(k, q, digits, ls, static_cast<size_t>(q + __builtin_ctzll(m) - ls));
		rest = m & (m - 1);
		last = 63 - __builtin_clzll(m);
		if (rest != 0) {
			// Where the lines ending at `rest` begin, and which of
			// those line feeds have another within 14 bytes before:
			// a line that short has no size field.
			upto = ~uint64_t(0) >> (63 - last);
			starts = (m << 1) & upto;
			near = m | m << 1;
			near |= near << 2;
			near |= near << 4;
			near |= near << 6;
			near <<= 1;
			entries = starts & S::letters64(q);
			if (k.counting) {
				// Once entries are counted, which is nearly all
				// of a listing: the entries are the letters at
				// line starts, added at once, and only the lines
				// long enough to hold a size are visited, their
				// fields wholly in the block and read off its
				// digits, with no branch on what the line holds.
				k.files += __builtin_popcountll(entries);
				for (want = rest & ~near; want != 0; want &= want - 1) {
					int bit = __builtin_ctzll(want);
					const unsigned char *from = q + 64 - __builtin_clzll(m & ((uint64_t(1) << bit) - 1));
					k.sum += static_cast<uint64_t>(joinblock(q, digits, from, static_cast<size_t>(q + bit - from)));
				}
			} else if (entries != 0) {
				// The block where the counting of sizes begins.
				// Only the lines that can change a count: the ones
				// that begin with a letter (one added to the start
				// of a line carries to the line feed that ends it)
				// and the ones long enough to hold a size. The rest
				// count nothing, entries or not: a block of one entry
				// among empty lines costs that one line.
				want = ((~m + entries) & m) | (rest & ~near);
				for (; want != 0; want &= want - 1) {
					int bit = __builtin_ctzll(want);
					const unsigned char *lf = q + bit;
					const unsigned char *from = q + 64 - __builtin_clzll(m & ((uint64_t(1) << bit) - 1));
					eachline(k, q, digits, from, static_cast<size_t>(lf - from));
				}
			}
		}
		ls = q + last + 1;
	}
	eachlf(q, static_cast<size_t>(e - q), [&](const unsigned char *lf) {
		countline(k, ls, static_cast<size_t>(lf - ls));
		ls = lf + 1;
	});
	kept = k;
	return ls;
}

const unsigned char *
wholelines_sse2(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_with<sse2scan>(k, ls, e);
}

__attribute__((target("avx2"), flatten)) const unsigned char *
wholelines_avx2(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_with<avx2scan>(k, ls, e);
}

__attribute__((target("avx512bw"), flatten)) const unsigned char *
wholelines_avx512(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_with<avx512scan>(k, ls, e);
}

static const unsigned char *
wholelines(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	if (hasavx512)
		return wholelines_avx512(k, ls, e);
	return hasavx2 ? wholelines_avx2(k, ls, e) : wholelines_sse2(k, ls, e);
}

#else

// Never called where the build has no such form.
const unsigned char *
wholelines_sse2(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_bytes(k, ls, e);
}

const unsigned char *
wholelines_avx2(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_bytes(k, ls, e);
}

const unsigned char *
wholelines_avx512(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_bytes(k, ls, e);
}

static const unsigned char *
wholelines(linecount &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_bytes(k, ls, e);
}

#endif

// What a run counted goes into the totals.
static void
flush(counter &k, totals &t)
{
	t.files += k.lines.files;
	addbytes(t, static_cast<int64_t>(k.lines.sum));
	k.lines.files = 0;
	k.lines.sum = 0;
}

// The end of a line cut by the end of the last run comes first, then
// whole lines, each in one step, then the start of a line that the next
// run goes on with.
void
count_run(counter &k, const unsigned char *p, size_t n, totals &t)
{
	const unsigned char *e = p + n, *ls = p, *stop;

	if (k.col != 0) {
		stop = static_cast<const unsigned char *>(memchr(p, '\n', n));
		stop = stop != nullptr ? stop + 1 : e;
		count(k, p, stop);
		ls = stop;
	}
	ls = wholelines(k.lines, ls, e);
	count(k, ls, e);
	flush(k, t);
}

void
count_end(counter &k, totals &t)
{
	takesize(k);
	flush(k, t);
}
