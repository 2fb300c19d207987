// Byte scans on the hot path of the copy: sixteen bytes or more at a time
// where the processor has SSE2 (and byte shuffles where it has SSSE3), one
// at a time elsewhere. All forms give the same results; the one-at-a-time
// forms are also what the tests check the fast ones against.
#ifndef QUILLMTX_BYTESCAN_H
#define QUILLMTX_BYTESCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Which forms this build takes, decided here alone: QUILLMTX_SCAN is 0 for
// the one-at-a-time forms, 1 for SSE2, 2 for SSE2 with the SSSE3 shuffles
// where the processor has them. It follows what the compiler targets
// unless the build fixes it (QUILLMTX_SIMD in CMake), so that x86-64 can
// run the forms other processors take.
#ifndef QUILLMTX_SCAN
#if defined(__SSE2__)
#define QUILLMTX_SCAN 2
#else
#define QUILLMTX_SCAN 0
#endif
#endif
#if QUILLMTX_SCAN > 0 && !defined(__SSE2__)
#error "SSE2 byte scans asked for, but the compiler does not target SSE2"
#endif
#if QUILLMTX_SCAN > 0
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

// Room past the end that the copies below may read and write.
enum { SCANSLACK = 64 };

inline size_t
dropcr_bytes(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t o = 0;

	for (size_t i = 0; i < n; i++) {
		dst[o] = src[i];
		o += src[i] != '\r';
	}
	return o;
}

inline size_t
expandlf_bytes(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t o = 0;

	for (size_t i = 0; i < n; i++) {
		if (src[i] == '\n')
			dst[o++] = '\r';
		dst[o++] = src[i];
	}
	return o;
}

// True when every carriage return in p[from..n) stands just before a line
// feed and every line feed just after one (p[from - 1] counts), and no
// byte is a Ctrl-Z or `avoid`.
inline bool
iscrlf_from(const unsigned char *p, size_t from, size_t n, unsigned char avoid)
{
	for (size_t i = from; i < n; i++) {
		if (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'))
			return false;
		if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
			return false;
		if (p[i] == 26 || p[i] == avoid)
			return false;
	}
	return true;
}

inline bool
iscrlf_bytes(const unsigned char *p, size_t n, unsigned char avoid)
{
	return iscrlf_from(p, 0, n, avoid);
}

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

#if QUILLMTX_SCAN > 0

inline uint64_t
mask16(const unsigned char *p, __m128i c)
{
	__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));

	return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)));
}

// Calls f(q) for each q in p[0..n) that holds the byte c, in order. Sixty-
// four bytes are looked at per step, so that a line of text costs about
// one branch.
template <typename F>
inline void
eachbyte(const unsigned char *p, size_t n, unsigned char c, F f)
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
copyover(unsigned char *dst, const unsigned char *src, size_t n)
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

inline const bool hasssse3 = QUILLMTX_SCAN > 1 && __builtin_cpu_supports("ssse3");

// Each position is compared with the one before it in a second load one
// byte back: a line feed must stand exactly where the byte before is a
// carriage return. Differences are gathered over the whole run and looked
// at once at the end.
inline bool
iscrlf(const unsigned char *p, size_t n, unsigned char avoid)
{
	const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
	const __m128i z = _mm_set1_epi8(26), a = _mm_set1_epi8(static_cast<char>(avoid));
	__m128i bad = _mm_setzero_si128(), prev, cur;
	size_t i = 1;

	if (n == 0)
		return true;
	if (p[0] == '\n' || p[0] == 26 || p[0] == avoid)
		return false;
	for (; i + 16 <= n; i += 16) {
		prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1));
		cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
		bad = _mm_or_si128(bad, _mm_xor_si128(_mm_cmpeq_epi8(prev, cr), _mm_cmpeq_epi8(cur, lf)));
		bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(cur, z), _mm_cmpeq_epi8(cur, a)));
	}
	if (_mm_movemask_epi8(bad) != 0)
		return false;
	// From the byte before, whose carriage return wants a line feed next.
	return iscrlf_from(p, i - 1, n, avoid);
}

// The digits among f[0..w), w at most 9, joined into a number; f is
// readable for 16 bytes. A full field whose digits stand together at its
// right end, as sizes do, is read in one step; anything else digit by
// digit.
inline int64_t
joindigits(const unsigned char *f, size_t w)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i v, d, isd;
	unsigned m, lead;
	uint64_t upper, lower;

	if (w != 9)
		return joindigits_bytes(f, w);
	v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f));
	d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
	isd = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
	m = static_cast<unsigned>(_mm_movemask_epi8(isd)) & 0x1FF;
	if (m == 0)
		return 0;
	lead = static_cast<unsigned>(__builtin_ctz(m));
	if ((m | ((1u << lead) - 1)) != 0x1FF)
		return joindigits_bytes(f, w);
	// Non-digits lead, so they count as zeros: nine digit values d0..d8,
	// weighed in pairs, then in fours.
	d = _mm_and_si128(d, isd);
	__m128i w16 = _mm_unpacklo_epi8(d, zero);	// d0..d7 as 16 bits
	__m128i pairs = _mm_madd_epi16(w16, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
	__m128i fours = _mm_madd_epi16(_mm_packs_epi32(pairs, zero), _mm_set_epi16(0, 0, 0, 0, 1, 100, 1, 100));
	upper = static_cast<uint32_t>(_mm_cvtsi128_si32(fours));
	lower = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
	return static_cast<int64_t>((upper * 10000 + lower) * 10 + (m >> 8 ? f[8] - '0' : 0));
}

#else

template <typename F>
inline void
eachbyte(const unsigned char *p, size_t n, unsigned char c, F f)
{
	const unsigned char *e = p + n, *q;

	while (p < e && (q = static_cast<const unsigned char *>(memchr(p, c, e - p))) != nullptr) {
		f(q);
		p = q + 1;
	}
}

inline void
copyover(unsigned char *dst, const unsigned char *src, size_t n)
{
	memcpy(dst, src, n);
}

inline bool
iscrlf(const unsigned char *p, size_t n, unsigned char avoid)
{
	return iscrlf_bytes(p, n, avoid);
}

inline int64_t
joindigits(const unsigned char *f, size_t w)
{
	return joindigits_bytes(f, w);
}

#endif

// Copies src[0..n) to dst leaving out every carriage return; returns the
// length copied. Both buffers have SCANSLACK bytes of room past n.
inline size_t
dropcr(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t from = 0, o = 0;

#if QUILLMTX_SCAN > 0
	if (hasssse3)
		return dropcr_ssse3(dst, src, n);
#endif
	eachbyte(src, n, '\r', [&](const unsigned char *cr) {
		size_t k = static_cast<size_t>(cr - src) - from;
		copyover(dst + o, src + from, k);
		o += k;
		from += k + 1;
	});
	copyover(dst + o, src + from, n - from);
	return o + n - from;
}

// Copies src[0..n) to dst with each line feed stored as carriage return,
// line feed; returns the length written, at most 2n. dst has room for 2n
// + SCANSLACK bytes; src is never read past n.
inline size_t
expandlf(unsigned char *dst, const unsigned char *src, size_t n)
{
	size_t from = 0, o = 0;

	eachbyte(src, n, '\n', [&](const unsigned char *lf) {
		size_t k = static_cast<size_t>(lf - src) - from;
		if (from + k + 64 <= n)
			copyover(dst + o, src + from, k);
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
