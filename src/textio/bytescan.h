// Byte scans on the hot path of the copy: sixteen bytes or more at a time
// where the processor has SSE2 (byte shuffles where it has SSSE3, 32-byte
// scans where it has AVX2);
// elsewhere through the C library's memchr and memcpy, or byte by byte.
// All forms give the same results; the byte-by-byte forms are also what
// the tests check the fast ones against.
//
// QUILLMTX_SCAN below is the one place that chooses the path; src/listing/
// follows it too.
#ifndef QUILLMTX_BYTESCAN_H
#define QUILLMTX_BYTESCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Which forms this build takes, decided here alone: QUILLMTX_SCAN is 0 for
// the one-at-a-time forms, 1 for SSE2, 2 for SSE2 with the SSSE3 shuffles
// and the AVX2 scans where the processor has them. It follows what the compiler targets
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

// The first byte of p[from..n) that keeps the bytes from being stored
// text: a carriage return that no line feed follows, a line feed that
// no carriage return comes before (p[from - 1] counts), a Ctrl-Z; n when
// there is none.
inline size_t
crlfbad_from(const unsigned char *p, size_t from, size_t n)
{
	for (size_t i = from; i < n; i++) {
		if (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'))
			return i;
		if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
			return i;
		if (p[i] == 26)
			return i;
	}
	return n;
}

inline size_t
crlfbad_bytes(const unsigned char *p, size_t n)
{
	return crlfbad_from(p, 0, n);
}

// True when every carriage return in p[0..n) stands just before a line
// feed and every line feed just after one, and no byte is a Ctrl-Z.
inline bool
iscrlf_bytes(const unsigned char *p, size_t n)
{
	return crlfbad_bytes(p, n) == n;
}

#if QUILLMTX_SCAN > 0

#include <immintrin.h>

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

// For each set of line feeds among eight bytes (a bit each), the byte
// shuffle that makes room for a carriage return before each, the
// carriage returns to put there, and how many bytes that makes.
struct expandtable {
	unsigned char order[256][16];
	unsigned char cr[256][16];
	unsigned char count[256];
	constexpr expandtable() : order(), cr(), count()
	{
		for (int m = 0; m < 256; m++) {
			int k = 0;
			for (int b = 0; b < 8; b++) {
				if ((m & 1 << b) != 0) {
					order[m][k] = 0x80;
					cr[m][k++] = '\r';
				}
				order[m][k++] = static_cast<unsigned char>(b);
			}
			for (int j = k; j < 16; j++)
				order[m][j] = 0x80;
			count[m] = static_cast<unsigned char>(k);
		}
	}
};
inline constexpr expandtable expands{};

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
			__m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(expands.order[b]));
			__m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(expands.cr[b]));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o),
			    _mm_or_si128(_mm_shuffle_epi8(half, order), cr));
			o += expands.count[b];
		}
	}
	return o + expandlf_bytes(dst + o, src + i, n - i);
}

inline const bool hasssse3 = QUILLMTX_SCAN > 1 && __builtin_cpu_supports("ssse3");

// A bit for each of the sixteen positions i from p on where p[i - 1] is a
// carriage return and p[i] no line feed, or p[i] a line feed and p[i - 1]
// no carriage return, or p[i] a Ctrl-Z.
inline unsigned
crlfmask16(const unsigned char *p)
{
	const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(26);
	__m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
	__m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));

	return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
	    _mm_xor_si128(_mm_cmpeq_epi8(prev, cr), _mm_cmpeq_epi8(cur, lf)), _mm_cmpeq_epi8(cur, z))));
}

// The exact place of the first fault in p[b..stop), where a block scan
// has found one: sixteen bytes at a time, then the byte itself. A fault
// at i is the carriage return before it when no line feed follows that,
// else the byte at i.
inline size_t
crlfbad_in(const unsigned char *p, size_t b, size_t stop, size_t n)
{
	unsigned m;
	size_t i;

	for (; b + 16 <= stop; b += 16)
		if ((m = crlfmask16(p + b)) != 0) {
			i = b + static_cast<size_t>(__builtin_ctz(m));
			return p[i - 1] == '\r' && p[i] != '\n' ? i - 1 : i;
		}
	return crlfbad_from(p, b - 1, n);
}

// Each position is compared with the one before it in a second load one
// byte back: a line feed must stand exactly where the byte before is a
// carriage return. Differences are gathered over a kilobyte and looked at
// once, so that text of another kind is turned away early; the kilobyte
// that holds one is looked at again to find it.
inline size_t
crlfbad_sse2(const unsigned char *p, size_t n)
{
	const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(26);
	__m128i bad, prev, cur;
	size_t i = 1, b, stop;

	if (n == 0 || p[0] == '\n' || p[0] == 26)
		return 0;
	while (i + 16 <= n) {
		bad = _mm_setzero_si128();
		b = i;
		stop = n - i > 1024 ? i + 1024 : n;
		for (; i + 16 <= stop; i += 16) {
			prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1));
			cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
			bad = _mm_or_si128(bad, _mm_xor_si128(_mm_cmpeq_epi8(prev, cr), _mm_cmpeq_epi8(cur, lf)));
			bad = _mm_or_si128(bad, _mm_cmpeq_epi8(cur, z));
		}
		if (_mm_movemask_epi8(bad) != 0)
			return crlfbad_in(p, b, i, n);
	}
	// From the byte before, whose carriage return wants a line feed next.
	return crlfbad_from(p, i - 1, n);
}

// The same, thirty-two bytes at a time: a stored run is looked at whole,
// and this scan is a good part of the time spent on it.
__attribute__((target("avx2"))) inline size_t
crlfbad_avx2(const unsigned char *p, size_t n)
{
	const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), z = _mm256_set1_epi8(26);
	__m256i bad, prev, cur;
	size_t i = 1, b, stop;

	if (n == 0 || p[0] == '\n' || p[0] == 26)
		return 0;
	while (i + 32 <= n) {
		bad = _mm256_setzero_si256();
		b = i;
		stop = n - i > 1024 ? i + 1024 : n;
		for (; i + 32 <= stop; i += 32) {
			prev = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i - 1));
			cur = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
			bad = _mm256_or_si256(bad, _mm256_xor_si256(_mm256_cmpeq_epi8(prev, cr), _mm256_cmpeq_epi8(cur, lf)));
			bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(cur, z));
		}
		if (!_mm256_testz_si256(bad, bad))
			return crlfbad_in(p, b, i, n);
	}
	return crlfbad_from(p, i - 1, n);
}

// The AVX2 forms go with the SSSE3 shuffles (QUILLMTX_SCAN 2), so that the
// SSE2 build runs, and tests, the SSE2 forms on any machine. Never on
// Windows, where GCC does not align the stack for the 32-byte registers
// that a function may have to set aside.
#if QUILLMTX_SCAN > 1 && !defined(_WIN32)
inline const bool hasavx2 = __builtin_cpu_supports("avx2");
#else
inline const bool hasavx2 = false;
#endif

inline size_t
crlfbad(const unsigned char *p, size_t n)
{
	return hasavx2 ? crlfbad_avx2(p, n) : crlfbad_sse2(p, n);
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

inline size_t
crlfbad(const unsigned char *p, size_t n)
{
	return crlfbad_bytes(p, n);
}

#endif

// True when p[0..n) can be stored as it is: see crlfbad.
inline bool
iscrlf(const unsigned char *p, size_t n)
{
	return crlfbad(p, n) == n;
}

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

#if QUILLMTX_SCAN > 0
	if (hasssse3)
		return expandlf_ssse3(dst, src, n);
#endif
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

// The start of the line that p[n] stands in: just after the last line
// feed of p[0..n), or 0.
inline size_t
linestart(const unsigned char *p, size_t n)
{
#if QUILLMTX_SCAN > 0
	const __m128i lf = _mm_set1_epi8('\n');
	uint64_t m;

	for (; n >= 16; n -= 16)
		if ((m = mask16(p + n - 16, lf)) != 0)
			return n - 16 + static_cast<size_t>(64 - __builtin_clzll(m));
#endif
	for (; n > 0 && p[n - 1] != '\n'; n--)
		;
	return n;
}

// Calls f(q) for each line feed q in p[0..n), in order.
template <typename F>
inline void
eachlf(const unsigned char *p, size_t n, F f)
{
	eachbyte(p, n, '\n', f);
}

#endif
