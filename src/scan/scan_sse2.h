// The SSE2 forms of the scans, sixteen bytes at a time, and the SSSE3
// byte shuffles where the processor has them; scan_bytes.h has the form
// of each that other processors take.
#ifndef QUILLMTX_SCAN_SSE2_H
#define QUILLMTX_SCAN_SSE2_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include "scan/scan_bytes.h"

inline uint64_t
mask16(const unsigned char *p, __m128i c)
{
	__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));

	return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)));
}

// A bit for each of the 64 bytes at p that is c.
inline uint64_t
mask64(const unsigned char *p, unsigned char c)
{
	const __m128i v = _mm_set1_epi8(static_cast<char>(c));

	return mask16(p, v) | mask16(p + 16, v) << 16 | mask16(p + 32, v) << 32 | mask16(p + 48, v) << 48;
}

// Calls f(q) for each q in p[0..n) that holds the byte c, in order. Sixty-
// four bytes are looked at per step, so that a line of text costs about
// one branch.
template <typename F>
inline void
eachbyte_sse2(const unsigned char *p, size_t n, unsigned char c, F f)
{
	const __m128i v = _mm_set1_epi8(static_cast<char>(c));
	size_t i = 0;
	uint64_t m;

	for (; i + 64 <= n; i += 64) {
		m = mask16(p + i, v) | mask16(p + i + 16, v) << 16 | mask16(p + i + 32, v) << 32 |
		    mask16(p + i + 48, v) << 48;
		for (; m != 0; m &= m - 1)
			f(p + i + __builtin_ctzll(m));
	}
	for (; i + 16 <= n; i += 16)
		for (m = mask16(p + i, v); m != 0; m &= m - 1)
			f(p + i + __builtin_ctzll(m));
	for (; i < n; i++)
		if (p[i] == c)
			f(p + i);
}

// Copies n bytes, sixty-four at a time, so up to sixty-three more are
// read and written: both sides need that much room past n. Most lines
// are shorter than sixty-four bytes, and then the copy does not branch on
// their length.
inline void
copy64(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t i = 0;

	do {
		for (int j = 0; j < 64; j += 16)
			_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + j),
			    _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + j)));
		i += 64;
	} while (i < n);
}

// For each set of bytes to leave out of eight (a bit each), the positions
// of the bytes kept, in order, and how many there are.
struct packtable {
	unsigned char keep[256][8];
	unsigned char count[256];
	constexpr packtable() : keep(), count()
	{
		for (int m = 0; m < 256; m++) {
			int k = 0;
			for (int b = 0; b < 8; b++)
				if ((m & 1 << b) == 0)
					keep[m][k++] = static_cast<unsigned char>(b);
			for (int j = k; j < 8; j++)
				keep[m][j] = 0x80;
			count[m] = static_cast<unsigned char>(k);
		}
	}
};
inline constexpr packtable packs{};

// Leaves out the carriage returns of sixteen bytes at a time with byte
// shuffles, so that the work does not depend on where they stand.
__attribute__((target("ssse3"))) inline size_t
dropcr_ssse3(unsigned char *dst, const unsigned char *src, size_t n)
{
	const __m128i cr = _mm_set1_epi8('\r');
	size_t i = 0, o = 0;

	for (; i + 16 <= n; i += 16) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
		unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
		unsigned lo = m & 0xFF, hi = m >> 8;
		__m128i slo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(packs.keep[lo]));
		__m128i shi = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(packs.keep[hi]));
		_mm_storel_epi64(reinterpret_cast<__m128i *>(dst + o), _mm_shuffle_epi8(v, slo));
		o += packs.count[lo];
		_mm_storel_epi64(reinterpret_cast<__m128i *>(dst + o),
		    _mm_shuffle_epi8(_mm_srli_si128(v, 8), shi));
		o += packs.count[hi];
	}
	return o + dropcr_bytes(dst + o, src + i, n - i);
}

// Stores each line feed as carriage return, line feed, sixteen bytes at a
// time with byte shuffles, so that the work does not depend on how many
// line feeds there are: a listing of empty lines costs no more than one
// of long ones.
__attribute__((target("ssse3"))) inline size_t
expandlf_ssse3(unsigned char *dst, const unsigned char *src, size_t n)
{
	const __m128i lf = _mm_set1_epi8('\n');
	size_t i = 0, o = 0;

	for (; i + 16 <= n; i += 16) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
		unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
		if (m == 0) {
			_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o), v);
			o += 16;
			continue;
		}
		for (unsigned h = 0; h < 2; h++) {
			unsigned b = h == 0 ? m & 0xFF : m >> 8;
			__m128i half = h == 0 ? v : _mm_srli_si128(v, 8);
			__m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lfexpand.order[b]));
			__m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lfexpand.cr[b]));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o),
			    _mm_or_si128(_mm_shuffle_epi8(half, order), cr));
			o += lfexpand.count[b];
		}
	}
	return o + expandlf_bytes(dst + o, src + i, n - i);
}

inline const bool hasssse3 = QUILLMTX_SCAN == SCAN_SSSE3 && __builtin_cpu_supports("ssse3");

// The block scans of the line counter, sixty-four bytes in four steps of
// sixteen.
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
	// A bit for each of the 64 bytes at p that is a digit.
	static uint64_t
	digits64(const unsigned char *p)
	{
		// Moved so that '0' to '9' are the lowest signed bytes.
		const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
		const __m128i top = _mm_set1_epi8(static_cast<char>(-128 + 10));
		uint64_t m = 0;

		for (int i = 0; i < 64; i += 16) {
			__m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), shift);
			m |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, top)))) << i;
		}
		return m;
	}
};

#endif
