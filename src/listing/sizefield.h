// The size field of a listing line: the digits standing in columns 14 to
// 22, joined into a number. A listing's sizes are right-aligned digits,
// so the usual field is read in one step.
#ifndef QUILLMTX_SIZEFIELD_H
#define QUILLMTX_SIZEFIELD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/scan.h"

// The byte where the size field (columns 14 to 22) begins.
enum { SIZEFIELD = 13 };

// The digits among f[0..w), w at most 9, joined into a number.
inline int64_t
joindigits_bytes(const unsigned char *f, size_t w)
{
	int64_t v = 0;
	unsigned d;

	for (size_t i = 0; i < w; i++) {
		d = static_cast<unsigned>(f[i]) - '0';
		v = d < 10 ? v * 10 + d : v;
	}
	return v;
}

// joindigits_bytes, out of the way of the fast forms' loops, for the
// rare field whose digits do not stand together at its right end.
__attribute__((noinline, cold)) inline int64_t
joinscattered(const unsigned char *f, size_t w)
{
	return joindigits_bytes(f, w);
}

// How many columns of the size field (14 to 22) a line of len bytes
// reaches: 0 to 9.
inline size_t
fieldwidth(size_t len)
{
	size_t w = len > 13 ? len - 13 : 0;

	return w < 9 ? w : 9;
}

#if QUILLMTX_SCAN != SCAN_BYTES

// The size of the line of len bytes at p, which is readable for 32
// bytes: the digits in the columns of the size field it reaches, joined.
// The field is loaded so that its last column stands at byte 8 and the
// columns before it, or before the line, are masked off: a field of any
// width whose digits stand together at its right end (or that holds none,
// or that the line does not reach) is read without a branch, which is
// every line of a usual listing, entries, descriptions and empty lines
// alike. Other fields go digit by digit.
inline int64_t
joinfield(const unsigned char *p, size_t len)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i at = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
	size_t w = fieldwidth(len);
	__m128i v, d, isd;
	unsigned m, last;
	uint64_t upper, lower;

	v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 + w));
	d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
	isd = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
	isd = _mm_and_si128(isd, _mm_cmpgt_epi8(at, _mm_set1_epi8(static_cast<char>(8 - w))));
	m = static_cast<unsigned>(_mm_movemask_epi8(isd)) & 0x1FF;
	if (((m + (m & (0u - m))) & 0x1FF) != 0)
		return joindigits_bytes(p + SIZEFIELD, w);
	d = _mm_and_si128(d, isd);
	__m128i w16 = _mm_unpacklo_epi8(d, zero);
	__m128i pairs = _mm_madd_epi16(w16, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
	__m128i fours = _mm_madd_epi16(_mm_packs_epi32(pairs, zero), _mm_set_epi16(0, 0, 0, 0, 1, 100, 1, 100));
	upper = static_cast<uint32_t>(_mm_cvtsi128_si32(fours));
	lower = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
	last = static_cast<unsigned>(_mm_extract_epi16(d, 4)) & 0xFF;
	return static_cast<int64_t>((upper * 10000 + lower) * 10 + last);
}

// The size of the line of len bytes at p whose size field lies wholly in
// the block of 64 bytes at q, whose digits are the bits of `digits`: the
// mask says whether the field's digits stand together at its right end,
// and how many there are, without a look at the bytes, and those digits
// are joined out of one 8-byte word (the ninth, where there is one, on
// its own). Other fields go digit by digit. The 8 bytes before the
// field's end are readable, as they lie in the line or the block.
inline int64_t
joinblock(const unsigned char *q, uint64_t digits, const unsigned char *p, size_t len)
{
	size_t w = fieldwidth(len);
	uint64_t all = (uint64_t(1) << w) - 1;
	uint64_t d = (digits >> (p + SIZEFIELD - q)) & all;
	const unsigned char *end = p + SIZEFIELD + w;
	unsigned n, n8, shift;
	uint64_t x, top;

	if (__builtin_expect(((d + (d & (0 - d))) & all) != 0, 0))
		return joinscattered(p + SIZEFIELD, w);
	n = static_cast<unsigned>(w) - static_cast<unsigned>(__builtin_ctzll(d | (uint64_t(1) << w)));
	n8 = n < 8 ? n : 8;
	// The bytes before the digits cleared, as leading zeros; the mask
	// shifted in two steps, so that no digits (a shift of 64) is 0.
	shift = 4 * (8 - n8);
	memcpy(&x, end - 8, 8);
	x &= (UINT64_C(0x0F0F0F0F0F0F0F0F) << shift) << shift;
	// Neighbouring digits, then pairs, then fours, joined: the first
	// digit stands in the lowest byte.
	x = (x * 2561) >> 8;
	x = ((x & UINT64_C(0x00FF00FF00FF00FF)) * 6553601) >> 16;
	x = ((x & UINT64_C(0x0000FFFF0000FFFF)) * UINT64_C(42949672960001)) >> 32;
	top = n > 8 ? static_cast<uint64_t>(end[-9] & 0x0F) * 100000000 : 0;
	return static_cast<int64_t>(x + top);
}

#else

inline int64_t
joinfield(const unsigned char *p, size_t len)
{
	return joindigits_bytes(p + SIZEFIELD, fieldwidth(len));
}

#endif

#endif
