// Byte scans on the hot path of the copy: sixteen bytes or more at a time
// where the processor has SSE2 (scan_sse2.h: byte shuffles where it has
// SSSE3; scan_avx2.h: 32-byte scans where it has AVX2, scan_avx512.h: 64-byte
// ones where it has AVX-512 BW), elsewhere
// through the C library's memchr and memcpy, or byte by byte
// (scan_bytes.h). All forms give the same results; the byte-by-byte forms
// are also what the tests check the fast ones against. The copy of a
// listing's bytes into the combined listing, in one pass, is textcopy.h.
//
// QUILLMTX_SCAN below is the one place that chooses the forms; the line
// counter (src/listing/count.cc) follows it too.
#ifndef QUILLMTX_SCAN_H
#define QUILLMTX_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// The forms a build can take.
#define SCAN_BYTES 0	// one byte at a time, and memchr
#define SCAN_SSE2 1	// SSE2
#define SCAN_SSSE3 2	// SSE2, with the SSSE3 shuffles and the AVX2
			// scans where the processor has them

// Which forms this build takes, decided here alone. It follows what the
// compiler targets unless the build fixes it (QUILLMTX_SIMD in CMake), so
// that x86-64 can run the forms other processors take.
#ifndef QUILLMTX_SCAN
#if defined(__SSE2__)
#define QUILLMTX_SCAN SCAN_SSSE3
#else
#define QUILLMTX_SCAN SCAN_BYTES
#endif
#endif
#if QUILLMTX_SCAN != SCAN_BYTES && !defined(__SSE2__)
#error "SSE2 byte scans asked for, but the compiler does not target SSE2"
#endif

// Room past the end that the copies below may read and write.
enum { SCANSLACK = 64 };

#include "scan/scan_bytes.h"

#if QUILLMTX_SCAN != SCAN_BYTES

#include "scan/scan_avx2.h"
#include "scan/scan_avx512.h"
#include "scan/scan_sse2.h"

// The AVX2 forms go with the SSSE3 shuffles (SCAN_SSSE3), so that the
// SSE2 build runs, and tests, the SSE2 forms on any machine. Never on
// Windows, where GCC does not align the stack for the 32-byte registers
// that a function may have to set aside.
// The AVX-512 BW forms likewise, where the processor has them.
#if QUILLMTX_SCAN == SCAN_SSSE3 && !defined(_WIN32)
inline const bool hasavx2 = __builtin_cpu_supports("avx2");
inline const bool hasavx512 = __builtin_cpu_supports("avx512bw");
#else
inline const bool hasavx2 = false;
inline const bool hasavx512 = false;
#endif

template <typename F>
inline void
eachbyte(const unsigned char *p, size_t n, unsigned char c, F f)
{
	eachbyte_sse2(p, n, c, f);
}

#else

// No wide forms in this build, whatever the processor has.
inline const bool hasssse3 = false;
inline const bool hasavx2 = false;
inline const bool hasavx512 = false;

template <typename F>
inline void
eachbyte(const unsigned char *p, size_t n, unsigned char c, F f)
{
	eachbyte_bytes(p, n, c, f);
}

inline void
copy64(unsigned char *dst, const unsigned char *src, size_t n)
{
	memcpy(dst, src, n);
}

#endif

// Copies src[0..n) to dst leaving out every carriage return; returns the
// length copied. Both buffers have SCANSLACK bytes of room past n.
inline size_t
dropcr(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t from = 0, o = 0;

#if QUILLMTX_SCAN != SCAN_BYTES
	if (hasssse3)
		return dropcr_ssse3(dst, src, n);
#endif
	eachbyte(src, n, '\r', [&](const unsigned char *cr) {
		size_t k = static_cast<size_t>(cr - src) - from;
		copy64(dst + o, src + from, k);
		o += k;
		from += k + 1;
	});
	copy64(dst + o, src + from, n - from);
	return o + n - from;
}

// Copies src[0..n) to dst with each line feed stored as carriage return,
// line feed; returns the length written, at most 2n. dst has room for 2n
// + SCANSLACK bytes; src is never read past n.
inline size_t
expandlf(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t from = 0, o = 0;

#if QUILLMTX_SCAN != SCAN_BYTES
	if (hasssse3)
		return expandlf_ssse3(dst, src, n);
#endif
	eachbyte(src, n, '\n', [&](const unsigned char *lf) {
		size_t k = static_cast<size_t>(lf - src) - from;
		if (from + k + 64 <= n)
			copy64(dst + o, src + from, k);
		else
			memcpy(dst + o, src + from, k);
		dst[o + k] = '\r';
		dst[o + k + 1] = '\n';
		o += k + 2;
		from += k + 1;
	});
	memcpy(dst + o, src + from, n - from);
	return o + n - from;
}

// Calls f(q) for each line feed q in p[0..n), in order.
template <typename F>
inline void
eachlf(const unsigned char *p, size_t n, F f)
{
	eachbyte(p, n, '\n', f);
}

#endif
