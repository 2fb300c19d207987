// The size field of a listing line: the digits standing in columns 14 to
// 22, joined into a number. A listing's sizes are right-aligned digits,
// so the usual field is read in one step.
#ifndef QUILLMTX_SIZEFIELD_H
#define QUILLMTX_SIZEFIELD_H

#include <cstddef>
#include <cstdint>

#include "scan/scan.h"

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

#if QUILLMTX_SCAN != SCAN_BYTES

// The digits among f[0..w), w at most 9, joined into a number; f is
// readable for 16 bytes. A full field whose digits stand together at its
// right end, as sizes do, is read in one step; anything else digit by
// digit.
inline int64_t
joindigits(const unsigned char *f, size_t w)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i v, d, isd;
	unsigned m, last;
	uint64_t upper, lower;

	if (w != 9)
		return joindigits_bytes(f, w);
	v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f));
	d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
	isd = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
	m = static_cast<unsigned>(_mm_movemask_epi8(isd)) & 0x1FF;
	// Digits that stand together up to the right end of the field (or
	// none at all) leave nothing below bit 9 when their lowest bit is
	// added; only a field of another shape takes the branch, so that a
	// listing's mix of entries and description lines costs no
	// mispredictions.
	if (((m + (m & (0u - m))) & 0x1FF) != 0)
		return joindigits_bytes(f, w);
	// Non-digits lead, so they count as zeros: nine digit values d0..d8,
	// weighed in pairs, then in fours.
	d = _mm_and_si128(d, isd);
	__m128i w16 = _mm_unpacklo_epi8(d, zero);	// d0..d7 as 16 bits
	__m128i pairs = _mm_madd_epi16(w16, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
	__m128i fours = _mm_madd_epi16(_mm_packs_epi32(pairs, zero), _mm_set_epi16(0, 0, 0, 0, 1, 100, 1, 100));
	upper = static_cast<uint32_t>(_mm_cvtsi128_si32(fours));
	lower = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
	last = static_cast<unsigned>(_mm_extract_epi16(d, 4)) & 0xFF;
	return static_cast<int64_t>((upper * 10000 + lower) * 10 + last);
}

#else

inline int64_t
joindigits(const unsigned char *f, size_t w)
{
	return joindigits_bytes(f, w);
}

#endif

#endif
