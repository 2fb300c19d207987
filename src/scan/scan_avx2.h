// The AVX2 forms of the scans, thirty-two bytes at a time, for
// processors that have them (chosen at run time: see hasavx2).
#ifndef QUILLMTX_SCAN_AVX2_H
#define QUILLMTX_SCAN_AVX2_H

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "scan/scan_sse2.h"

// The block scans of the line counter, thirty-two bytes at a time.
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
	__attribute__((target("avx2"))) static uint64_t
	digits64(const unsigned char *p)
	{
		const __m256i shift = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
		const __m256i top = _mm256_set1_epi8(static_cast<char>(-128 + 10));
		uint64_t m = 0;

		for (int i = 0; i < 64; i += 32) {
			__m256i v = _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)), shift);
			m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(top, v)))) << i;
		}
		return m;
	}
};

#endif
