// The AVX-512 forms of the scans, sixty-four bytes in one step, for
// processors that have AVX-512 BW (chosen at run time: see hasavx512).
#ifndef QUILLMTX_SCAN_AVX512_H
#define QUILLMTX_SCAN_AVX512_H

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "scan/scan_sse2.h"

// The block scans of the line counter: one load and one compare into a
// mask register for each sixty-four bytes.
struct avx512scan {
	__attribute__((target("avx512bw"))) static uint64_t
	lf64(const unsigned char *p)
	{
		return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('\n'));
	}

	__attribute__((target("avx512bw"))) static uint64_t
	letters64(const unsigned char *p)
	{
		// Folded to lower case, then 'a' to 'z' as 0 to 25.
		__m512i v = _mm512_or_si512(_mm512_loadu_si512(p), _mm512_set1_epi8(0x20));

		return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('a')), _mm512_set1_epi8(26));
	}
	__attribute__((target("avx512bw"))) static uint64_t
	digits64(const unsigned char *p)
	{
		return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(_mm512_loadu_si512(p), _mm512_set1_epi8('0')),
		    _mm512_set1_epi8(10));
	}
};

// crlfbad, sixty-four bytes at a time.
__attribute__((target("avx512bw"))) inline size_t
crlfbad_avx512(const unsigned char *p, size_t n)
{
	const __m512i cr = _mm512_set1_epi8('\r'), lf = _mm512_set1_epi8('\n'), z = _mm512_set1_epi8(26);
	uint64_t bad;
	size_t i = 1, b, stop;

	if (n == 0 || p[0] == '\n' || p[0] == 26)
		return 0;
	while (i + 64 <= n) {
		bad = 0;
		b = i;
		stop = n - i > CRLFBLOCK ? i + CRLFBLOCK : n;
		for (; i + 64 <= stop; i += 64) {
			__m512i prev = _mm512_loadu_si512(p + i - 1), cur = _mm512_loadu_si512(p + i);
			bad |= _mm512_cmpeq_epi8_mask(prev, cr) ^ _mm512_cmpeq_epi8_mask(cur, lf);
			bad |= _mm512_cmpeq_epi8_mask(cur, z);
		}
		if (bad != 0)
			return crlfbad_in(p, b, i, n);
	}
	return crlfbad_from(p, i - 1, n);
}

#endif
