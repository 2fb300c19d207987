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

#endif
