#include <cstring>

#include "listing/listing.h"
#include "listing/sizefield.h"
#include "textio/bytescan.h"

// Where a line's size stands.
enum { SIZEFROM = 14, SIZETO = 22 };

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

// Counting state of one listing. A line is a file entry when it begins
// with a letter, except the listing's first line (a heading). From the
// first file entry on, the digits in columns 14 to 22 of every line are
// joined into a size, added once, when the line reaches column 22 or ends.
struct counter {
	totals &t;
	bool first = true;	// still on the listing's first line
	bool counting = false;	// a file entry has been seen
	int64_t col = 0;	// column of the last byte seen; 0 at a line start
	int num = 0;		// digits gathered on this line
	int64_t size = 0;
};

static void
endline(counter &k)
{
	if (k.num > 0)
		addbytes(k.t, k.size);
	k.num = 0;
	k.size = 0;
}

static void
count(counter &k, const unsigned char *p, const unsigned char *e)
{
	const unsigned char *lf;
	unsigned char c;

	while (p < e) {
		if (k.col == 0 && !k.first && isletter(*p)) {
			k.t.files++;
			k.counting = true;
		}
		if (k.counting && k.col < SIZETO) {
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
					endline(k);
			}
			if (p == e || *p != '\n')
				continue;
		} else {
			lf = static_cast<const unsigned char *>(memchr(p, '\n', e - p));
			if (lf == nullptr) {
				// Nothing more of this line is looked at, so its
				// exact column no longer matters.
				k.col = SIZETO;
				return;
			}
			p = lf;
		}
		endline(k);
		k.first = false;
		k.col = 0;
		p++;
	}
}

// Copies a run: the byte 2 becomes a line end followed by 33 spaces; all
// else goes through unchanged. `write` writes text or stored bytes, and
// `brk` is the line break in the same form. Most runs hold no byte 2 and
// take one memchr; where one stands, others tend to follow within a few
// lines, and a block scan finds them without a call for each.
template <typename W>
static void
copy(writer *out, const unsigned char *p, const unsigned char *e, W write, const char *brk)
{
	const unsigned char *two = static_cast<const unsigned char *>(memchr(p, 2, e - p));
	size_t brklen = strlen(brk);

	if (two == nullptr) {
		write(out, p, e - p);
		return;
	}
	eachbyte(two, static_cast<size_t>(e - two), 2, [&](const unsigned char *q) {
		write(out, p, q - p);
		write(out, reinterpret_cast<const unsigned char *>(brk), brklen);
		p = q + 1;
	});
	write(out, p, e - p);
}

// The counts of whole lines while a run is counted, apart from the
// totals: sizes are summed without the check for saturation, since each
// is below 10^9 and a run holds far fewer than 10^10 lines, and added to
// the totals, saturated, at the end of the run, which gives the same
// total as saturating each.
struct tally {
	int64_t files;
	uint64_t sum;
	bool first, counting;
};

// A whole line, from column 1 to its line feed, in one run: its size
// field can be read off directly. Written without branches on the data,
// which are as unpredictable as the listing itself; adding a size of 0
// when the field holds no digit changes nothing.
static inline void
countline(tally &k, const unsigned char *p, size_t len)
{
	size_t end = len < size_t(SIZETO) ? len : size_t(SIZETO);
	bool entry = !k.first & (len > 0) & isletter(*p);

	k.files += entry;
	k.counting |= entry;
	k.first = false;
	if (!k.counting)
		return;
	if (end >= SIZEFROM)
		k.sum += static_cast<uint64_t>(joindigits(p + SIZEFROM - 1, end - (SIZEFROM - 1)));
}

#if QUILLMTX_SCAN > 0

// The block scans of wholelines, sixteen bytes at a time.
struct sse2scan {
	// A bit for each of the 64 bytes at p that is a line feed.
	static uint64_t lf64(const unsigned char *p) { return mask64(p, '\n'); }

	// A bit for each of the 64 bytes at p that is a letter.
	static uint64_t
	letters64(const unsigned char *p)
	{
		// Folded to lower case and moved so that 'a' to 'z' are the
		// lowest signed bytes.
		const __m128i fold = _mm_set1_epi8(0x20), shift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
		const __m128i top = _mm_set1_epi8(static_cast<char>(-128 + 26));
		uint64_t m = 0;

		for (int i = 0; i < 64; i += 16) {
			__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
			v = _mm_add_epi8(_mm_or_si128(v, fold), shift);
			m |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, top)))) << i;
		}
		return m;
	}
};

// The same, thirty-two bytes at a time.
struct avx2scan {
	__attribute__((target("avx2"))) static uint64_t
	lf64(const unsigned char *p)
	{
		const __m256i lf = _mm256_set1_epi8('\n');
		uint64_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(
		    _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), lf)));
		uint64_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(
		    _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)), lf)));

		return lo | hi << 32;
	}

	__attribute__((target("avx2"))) static uint64_t
	letters64(const unsigned char *p)
	{
		const __m256i fold = _mm256_set1_epi8(0x20), shift = _mm256_set1_epi8(static_cast<char>(0x80 - 'a'));
		const __m256i top = _mm256_set1_epi8(static_cast<char>(-128 + 26));
		uint64_t m = 0;

		for (int i = 0; i < 64; i += 32) {
			__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
			v = _mm256_add_epi8(_mm256_or_si256(v, fold), shift);
			m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(top, v)))) << i;
		}
		return m;
	}
};

// Counts the whole lines from ls on, sixty-four bytes at a time; returns
// the start of the line that the run ends in. A block whose lines, but
// the first, neither begin with a letter nor (once entries are counted)
// reach the size field changes no count: it is passed over whole, which
// makes runs of empty and short lines cheap. Inlined into each form, so
// that the block scans of S are compiled for its processor.
template <typename S>
__attribute__((always_inline)) static inline const unsigned char *
wholelines_with(tally &k, const unsigned char *ls, const unsigned char *e)
{
	const unsigned char *q = ls;
	uint64_t m, rest, starts, near, upto;
	int last;

	for (; e - q >= 64; q += 64) {
		if ((m = S::lf64(q)) == 0)
			continue;
		countline(k, ls, static_cast<size_t>(q + __builtin_ctzll(m) - ls));
		rest = m & (m - 1);
		last = 63 - __builtin_clzll(m);
		if (rest != 0) {
			// Where the lines ending at `rest` begin, and which of
			// those line feeds have another within 14 bytes before.
			upto = ~uint64_t(0) >> (63 - last);
			starts = (m << 1) & upto;
			near = m | m << 1;
			near |= near << 2;
			near |= near << 4;
			near |= near << 6;
			near <<= 1;
			if ((starts & S::letters64(q)) != 0 || (k.counting && (rest & ~near) != 0)) {
				ls = q + __builtin_ctzll(m) + 1;
				for (; rest != 0; rest &= rest - 1) {
					const unsigned char *lf = q + __builtin_ctzll(rest);
					countline(k, ls, static_cast<size_t>(lf - ls));
					ls = lf + 1;
				}
			}
		}
		ls = q + last + 1;
	}
	eachlf(q, static_cast<size_t>(e - q), [&](const unsigned char *lf) {
		countline(k, ls, static_cast<size_t>(lf - ls));
		ls = lf + 1;
	});
	return ls;
}

static const unsigned char *
wholelines_sse2(tally &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_with<sse2scan>(k, ls, e);
}

__attribute__((target("avx2"), flatten)) static const unsigned char *
wholelines_avx2(tally &k, const unsigned char *ls, const unsigned char *e)
{
	return wholelines_with<avx2scan>(k, ls, e);
}

static const unsigned char *
wholelines(tally &k, const unsigned char *ls, const unsigned char *e)
{
	return hasavx2 ? wholelines_avx2(k, ls, e) : wholelines_sse2(k, ls, e);
}

#else

static const unsigned char *
wholelines(tally &k, const unsigned char *ls, const unsigned char *e)
{
	eachlf(ls, static_cast<size_t>(e - ls), [&](const unsigned char *lf) {
		countline(k, ls, static_cast<size_t>(lf - ls));
		ls = lf + 1;
	});
	return ls;
}

#endif

// Counts a run: the end of a line cut by the end of the last run comes
// first, then whole lines, each in one step, then the start of a line
// that the next run goes on with.
static void
lines(counter &k, const unsigned char *p, const unsigned char *e)
{
	const unsigned char *ls = p, *stop;

	if (k.col != 0) {
		stop = static_cast<const unsigned char *>(memchr(p, '\n', e - p));
		stop = stop != nullptr ? stop + 1 : e;
		count(k, p, stop);
		ls = stop;
	}
	tally w{0, 0, k.first, k.counting};
	ls = wholelines(w, ls, e);
	k.t.files += w.files;
	addbytes(k.t, static_cast<int64_t>(w.sum));
	k.first = w.first;
	k.counting = w.counting;
	count(k, ls, e);
}

// The counts see a line as its text: a run that comes as stored counts
// as it stands, since the carriage return before each line feed is
// neither a letter nor a digit, and the byte 2 is one column of its line
// wherever it stands, however it is written.
void
append_listing(reader *in, writer *out, totals &t)
{
	counter k{t};
	const unsigned char *p;
	size_t n;
	bool stored;

	// Once the combined listing has failed, nothing more of it is kept:
	// the rest of the listing need not be read.
	while (!werror(out) && (n = rreadstored(in, &p, &stored)) > 0) {
		lines(k, p, p + n);
		if (stored)
			copy(out, p, p + n, wstored, "\r\n                                 ");
		else
			copy(out, p, p + n, wwrite, "\n                                 ");
	}
	endline(k);
	wwrite(out, "\n\n\n\n", 4);
}
