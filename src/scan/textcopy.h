// The copy of a listing's bytes as they are stored into the combined
// listing, in one pass over blocks of 64: every carriage return left out,
// every line feed stored as CR LF, the byte 2 stored as a line end and 33
// spaces, nothing from the first Ctrl-Z on. Each block is loaded once into
// four masks (carriage returns, line feeds, byte 2s, Ctrl-Zs), and what the
// block needs comes from them alone: a block of CR LF lines, or of text
// without line ends, is stored as it was loaded; any other is stored piece
// by piece between the bytes that change, with one step for each.
//
// A carriage return at a block's last byte is stored with the block, as
// if its line feed followed; the next block takes it back when its first
// byte is no line feed. So CR LF split between blocks costs nothing.
//
// The mask forms: byte by byte (any processor), SSE2, AVX2 (chosen at run
// time), NEON (aarch64; armhf where the compiler targets NEON).
#ifndef QUILLMTX_SCAN_TEXTCOPY_H
#define QUILLMTX_SCAN_TEXTCOPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/scan.h"

#if defined(__ARM_NEON) && !defined(QUILLMTX_NO_NEON)
#include <arm_neon.h>
#define QUILLMTX_HAS_NEON 1
#else
#define QUILLMTX_HAS_NEON 0
#endif

// What the byte 2 is stored as: a line end and 33 spaces, 35 bytes; the
// rest of the 48 is there so that it is stored in three whole stores.
enum { TEXTBREAK = 35 };
inline constexpr unsigned char textbreak[48] = "\r\n                                 ";

// The bytes of 64 that the copy treats apart, a bit each, bit i for
// byte i whatever the processor's byte order.
struct textmasks {
	uint64_t cr, lf, two, z;
};

// Byte by byte: the form of processors without vectors, and what the
// tests hold the others against. Mask forms that have byte shuffles
// (`shuffles`) also store a block whose only change is line feeds to
// expand (`expand`, 64 bytes at src, a CR before each byte at the bits
// of lf), returning the bytes stored.
struct bytemasks {
	static constexpr bool shuffles = false;
	static size_t expand(unsigned char *, const unsigned char *, uint64_t) { return 0; }

	static textmasks
	block(const unsigned char *p)
	{
		textmasks m{0, 0, 0, 0};

		for (int i = 0; i < 64; i++) {
			uint64_t b = uint64_t(1) << i;
			m.cr |= p[i] == '\r' ? b : 0;
			m.lf |= p[i] == '\n' ? b : 0;
			m.two |= p[i] == 2 ? b : 0;
			m.z |= p[i] == 26 ? b : 0;
		}
		return m;
	}

	static void copy(unsigned char *d, const unsigned char *p) { memcpy(d, p, 64); }

	// Whether the 64 bytes at p are clean CR LF text for the straight
	// way: each line feed after a carriage return and each carriage
	// return, from the one at p[-1] (readable) to the one at p[62],
	// before a line feed; no byte 2, no Ctrl-Z. What p[63] is waiting
	// for is the next block's to say. A form without vectors does
	// without (the masks tell as much).
	static constexpr bool pairs = false;
	static bool crlfonly(const unsigned char *) { return false; }
};

#if QUILLMTX_SCAN != SCAN_BYTES

struct sse2masks {
	static constexpr bool shuffles = false;
	static size_t expand(unsigned char *, const unsigned char *, uint64_t) { return 0; }

	static textmasks
	block(const unsigned char *p)
	{
		const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
		const __m128i two = _mm_set1_epi8(2), z = _mm_set1_epi8(26);
		textmasks m{0, 0, 0, 0};

		for (int i = 0; i < 64; i += 16) {
			__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
			m.cr |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << i;
			m.lf |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << i;
			m.two |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, two)))) << i;
			m.z |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, z)))) << i;
		}
		return m;
	}

	static void
	copy(unsigned char *d, const unsigned char *p)
	{
		for (int i = 0; i < 64; i += 16)
			_mm_storeu_si128(reinterpret_cast<__m128i *>(d + i),
			    _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
	}

	// The bytes one before, loaded from p - 1, pair each line feed
	// with the carriage return that must stand before it: where one of
	// the two is there without the other, the block is not clean. No
	// mask is made unless it is.
	static constexpr bool pairs = true;

	static bool
	crlfonly(const unsigned char *p)
	{
		const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
		const __m128i two = _mm_set1_epi8(2), z = _mm_set1_epi8(26);
		__m128i bad = _mm_setzero_si128();

		for (int i = 0; i < 64; i += 16) {
			__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
			__m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1));
			bad = _mm_or_si128(bad, _mm_xor_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(before, cr)));
			bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, two), _mm_cmpeq_epi8(v, z)));
		}
		return _mm_movemask_epi8(bad) == 0;
	}
};

// The SSSE3 byte shuffle: eight bytes a step, each stored as sixteen
// with room made for the carriage returns.
struct ssse3masks : sse2masks {
	static constexpr bool shuffles = true;

	__attribute__((target("ssse3"))) static size_t
	expand(unsigned char *dst, const unsigned char *src, uint64_t lf)
	{
		size_t o = 0;

		for (int g = 0; g < 64; g += 8) {
			unsigned b = static_cast<unsigned>(lf >> g) & 0xFF;
			__m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + g));
			__m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lfexpand.order[b]));
			__m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lfexpand.cr[b]));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o), _mm_or_si128(_mm_shuffle_epi8(v, order), cr));
			o += lfexpand.count[b];
		}
		return o;
	}
};

struct avx2masks {
	static constexpr bool shuffles = true;

	// The SSSE3 shuffles, eight bytes a step, inlined here: a wider
	// register would not store fewer bytes.
	__attribute__((target("avx2"))) static size_t
	expand(unsigned char *dst, const unsigned char *src, uint64_t lf)
	{
		return ssse3masks::expand(dst, src, lf);
	}

	__attribute__((target("avx2"))) static textmasks
	block(const unsigned char *p)
	{
		const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
		const __m256i two = _mm256_set1_epi8(2), z = _mm256_set1_epi8(26);
		textmasks m{0, 0, 0, 0};

		for (int i = 0; i < 64; i += 32) {
			__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
			m.cr |= uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)))) << i;
			m.lf |= uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)))) << i;
			m.two |= uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, two)))) << i;
			m.z |= uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, z)))) << i;
		}
		return m;
	}

	__attribute__((target("avx2"))) static void
	copy(unsigned char *d, const unsigned char *p)
	{
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32),
		    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)));
	}

	static constexpr bool pairs = true;

	__attribute__((target("avx2"))) static bool
	crlfonly(const unsigned char *p)
	{
		const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
		const __m256i two = _mm256_set1_epi8(2), z = _mm256_set1_epi8(26);
		__m256i bad = _mm256_setzero_si256();

		for (int i = 0; i < 64; i += 32) {
			__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
			__m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i - 1));
			bad = _mm256_or_si256(bad, _mm256_xor_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(before, cr)));
			bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpeq_epi8(v, two), _mm256_cmpeq_epi8(v, z)));
		}
		return _mm256_testz_si256(bad, bad) != 0;
	}
};

#endif

#if QUILLMTX_HAS_NEON

// NEON has no byte mask instruction: each compare is weighted by its
// bit within the byte, and pairwise adds fold sixteen lanes into two
// bytes, four vectors into one 64-bit mask, byte 0 lowest.
struct neonmasks {
	static constexpr bool shuffles = true;

	static size_t
	expand(unsigned char *dst, const unsigned char *src, uint64_t lf)
	{
		size_t o = 0;

		for (int g = 0; g < 64; g += 8) {
			unsigned b = static_cast<unsigned>(lf >> g) & 0xFF;
			uint8x8_t v = vld1_u8(src + g);
			// A lane past the eight (0x80) reads as 0.
			uint8x8_t lo = vtbl1_u8(v, vld1_u8(lfexpand.order[b]));
			uint8x8_t hi = vtbl1_u8(v, vld1_u8(lfexpand.order[b] + 8));
			vst1q_u8(dst + o, vorrq_u8(vcombine_u8(lo, hi), vld1q_u8(lfexpand.cr[b])));
			o += lfexpand.count[b];
		}
		return o;
	}

	static uint64_t
	fold(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d)
	{
		static const uint8_t w[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
		const uint8x16_t bits = vld1q_u8(w);

		a = vandq_u8(a, bits);
		b = vandq_u8(b, bits);
		c = vandq_u8(c, bits);
		d = vandq_u8(d, bits);
#if defined(__aarch64__)
		uint8x16_t s = vpaddq_u8(vpaddq_u8(a, b), vpaddq_u8(c, d));
		s = vpaddq_u8(s, s);
		return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
#else
		uint8x8_t ab = vpadd_u8(vpadd_u8(vget_low_u8(a), vget_high_u8(a)), vpadd_u8(vget_low_u8(b), vget_high_u8(b)));
		uint8x8_t cd = vpadd_u8(vpadd_u8(vget_low_u8(c), vget_high_u8(c)), vpadd_u8(vget_low_u8(d), vget_high_u8(d)));
		return vget_lane_u64(vreinterpret_u64_u8(vpadd_u8(ab, cd)), 0);
#endif
	}

	static textmasks
	block(const unsigned char *p)
	{
		uint8x16_t v0 = vld1q_u8(p), v1 = vld1q_u8(p + 16), v2 = vld1q_u8(p + 32), v3 = vld1q_u8(p + 48);
		const uint8x16_t cr = vdupq_n_u8('\r'), lf = vdupq_n_u8('\n'), two = vdupq_n_u8(2), z = vdupq_n_u8(26);
		textmasks m;

		m.cr = fold(vceqq_u8(v0, cr), vceqq_u8(v1, cr), vceqq_u8(v2, cr), vceqq_u8(v3, cr));
		m.lf = fold(vceqq_u8(v0, lf), vceqq_u8(v1, lf), vceqq_u8(v2, lf), vceqq_u8(v3, lf));
		m.two = fold(vceqq_u8(v0, two), vceqq_u8(v1, two), vceqq_u8(v2, two), vceqq_u8(v3, two));
		m.z = fold(vceqq_u8(v0, z), vceqq_u8(v1, z), vceqq_u8(v2, z), vceqq_u8(v3, z));
		return m;
	}

	static void copy(unsigned char *d, const unsigned char *p) { memcpy(d, p, 64); }

	static constexpr bool pairs = false;
	static bool crlfonly(const unsigned char *) { return false; }
};

#endif

// What a call of the copy did.
struct textcopied {
	size_t used;	// bytes of src taken
	size_t out;	// bytes stored at dst
	size_t cuts;	// carriage returns left out, at cut[0..cuts)
	bool ended;	// a Ctrl-Z stands at src[used]
};

// The room at dst that one block may need: each byte a break.
enum { TEXTBLOCKROOM = 64 * TEXTBREAK + SCANSLACK };
// The most carriage returns that one block may leave out.
enum { TEXTBLOCKCUTS = 64 };

// Copies src[0..n) to dst as the combined listing stores it, block by
// block while dst's room (SCANSLACK included) takes TEXTBLOCKROOM more
// and cut[] TEXTBLOCKCUTS more; notes where each carriage return left out
// stood (an offset in src), for the count, which must see the text
// without them. A carriage return at src[n - 1] is taken for one without
// a line feed after it, which stores the same bytes: a line feed at the
// start of the next call is stored as CR LF. src is readable for 128
// bytes past n. Stops before a Ctrl-Z.
template <typename M>
__attribute__((always_inline)) inline textcopied
textcopy_with(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts)
{
	const uint64_t top = uint64_t(1) << 63;
	size_t i = 0, o = 0, cuts = 0, len, limit, from, b;
	uint64_t valid, held, lone, bare, ev, bit, few;
	// crheld: the last block stored a carriage return at its end as if
	// its line feed came next, which this block is yet to show.
	bool crheld = false, ended = false;
	textmasks m;

	while (i < n && o + TEXTBLOCKROOM <= room && cuts + TEXTBLOCKCUTS + 1 <= maxcuts) {
		len = n - i < 64 ? n - i : 64;
		m = M::block(src + i);
		valid = len == 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1;
		// The carriage return stored at the end of the last block had
		// no line feed after it.
		if (crheld && (m.lf & 1) == 0) {
			o--;
			cut[cuts++] = static_cast<uint32_t>(i - 1);
		}
		limit = len;
		if ((m.z & valid) != 0) {
			limit = static_cast<size_t>(__builtin_ctzll(m.z & valid));
			valid = limit == 64 ? ~uint64_t(0) : (uint64_t(1) << limit) - 1;
			ended = true;
		}
		m.cr &= valid;
		m.lf &= valid;
		m.two &= valid;
		// A carriage return at the block's last byte, with more to come.
		held = limit == 64 && i + 64 < n ? m.cr & top : 0;
		lone = m.cr & ~(m.lf >> 1) & ~held;
		bare = m.lf & ~(m.cr << 1 | static_cast<uint64_t>(crheld));
		ev = lone | bare | m.two;
		// Four line feeds or more alone to expand, as in a run of
		// empty or short LF lines: eight bytes a step. Fewer, as in
		// LF text of usual lines, cost less as the pieces between them.
		few = bare & (bare - 1);
		few &= few - 1;
		few &= few - 1;
		if (M::shuffles && few != 0 && ev == bare && m.cr == 0 && limit == 64) {
			o += M::expand(dst + o, src + i, bare);
			crheld = false;
			i += 64;
			continue;
		}
		if (ev == 0 && limit == 64) {
			// The block as it was loaded: CR LF lines, or text.
			M::copy(dst + o, src + i);
			o += 64;
			i += 64;
			// And the whole blocks of clean CR LF text after it, with
			// more to come (the usual ones of a listing read aside for
			// a byte to change elsewhere), without their masks. A
			// carriage return held at the end of one is paired with
			// the next one's first byte. Tried here alone, after a
			// block that needed no change: the loop of LF text, whose
			// every block has one, is left as it is.
			if (M::pairs)
				while (n - i > 64 && o + TEXTBLOCKROOM <= room && M::crlfonly(src + i)) {
					M::copy(dst + o, src + i);
					o += 64;
					i += 64;
				}
			crheld = src[i - 1] == '\r';
			continue;
		}
		from = 0;
		for (; ev != 0; ev &= ev - 1) {
			b = static_cast<size_t>(__builtin_ctzll(ev));
			copy64(dst + o, src + i + from, b - from);
			o += b - from;
			bit = uint64_t(1) << b;
			if ((m.two & bit) != 0) {
				memcpy(dst + o, textbreak, sizeof textbreak);
				o += TEXTBREAK;
				from = b + 1;
			} else if ((lone & bit) != 0) {
				cut[cuts++] = static_cast<uint32_t>(i + b);
				from = b + 1;
			} else {
				// The line feed goes on with the next piece.
				dst[o++] = '\r';
				from = b;
			}
		}
		copy64(dst + o, src + i + from, limit - from);
		o += limit - from;
		crheld = held != 0;
		i += limit;
		if (ended)
			break;
	}
	// Stopped for room before the block that decides a held carriage
	// return: it is taken back, for the next call to read again.
	if (crheld) {
		o--;
		i--;
	}
	return textcopied{i, o, cuts, ended};
}

// The first byte of p[0..n) that the copy would change (a carriage return
// without a line feed next, p[n - 1] included; a line feed without one
// before, p[0] included; a byte 2; a Ctrl-Z); n when there is none, and
// the bytes can be stored as they are. p is readable for 64 bytes past n.
template <typename M>
__attribute__((always_inline)) inline size_t
textclean_with(const unsigned char *p, size_t n)
{
	uint64_t prevcr, bad, valid, held;
	size_t i = 0, len;
	textmasks m;

	for (; i < n; i += 64) {
		len = n - i < 64 ? n - i : 64;
		// A whole block after the first, with more to come: the usual
		// one of a listing is clean, and is passed without its masks.
		// The carriage return at its end is the next block's to pair.
		if (M::pairs && i > 0 && len == 64 && i + 64 < n && M::crlfonly(p + i))
			continue;
		valid = len == 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1;
		m = M::block(p + i);
		m.cr &= valid;
		m.lf &= valid;
		// The carriage return before the block, which the block before
		// left for this one to pair.
		prevcr = i > 0 && p[i - 1] == '\r';
		if (prevcr != 0 && (m.lf & 1) == 0)
			return i - 1;
		// A carriage return at the block's last byte, with more to
		// come, is the next block's to pair.
		held = len == 64 && i + 64 < n ? m.cr & uint64_t(1) << 63 : 0;
		bad = (m.cr & ~(m.lf >> 1) & ~held) | (m.lf & ~(m.cr << 1 | prevcr)) | ((m.two | m.z) & valid);
		if (bad != 0)
			return i + static_cast<size_t>(__builtin_ctzll(bad));
	}
	return n;
}

// The byte-by-byte copy, the rule as it reads: what the tests hold the
// block forms against. The same contract, without the cuts' room or the
// hold-back (a carriage return at src[n - 1] is left out).
inline textcopied
textcopy_bytes(unsigned char *dst, const unsigned char *src, size_t n, uint32_t *cut)
{
	size_t o = 0, cuts = 0, i;

	for (i = 0; i < n && src[i] != 26; i++) {
		if (src[i] == '\r') {
			if (i + 1 == n || src[i + 1] != '\n')
				cut[cuts++] = static_cast<uint32_t>(i);
			continue;
		}
		if (src[i] == 2) {
			memcpy(dst + o, textbreak, TEXTBREAK);
			o += TEXTBREAK;
			continue;
		}
		if (src[i] == '\n')
			dst[o++] = '\r';
		dst[o++] = src[i];
	}
	return textcopied{i, o, cuts, i < n};
}

textcopied textcopy_block_bytes(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts);
textcopied textcopy_sse2(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts);
textcopied textcopy_ssse3(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts);
textcopied textcopy_avx2(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts);
textcopied textcopy_neon(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts);
size_t textclean_block_bytes(const unsigned char *p, size_t n);
size_t textclean_sse2(const unsigned char *p, size_t n);
size_t textclean_avx2(const unsigned char *p, size_t n);
size_t textclean_neon(const unsigned char *p, size_t n);

// Whether this build and processor have the form.
inline bool
hastext_sse2()
{
	return QUILLMTX_SCAN != SCAN_BYTES;
}

inline bool
hastext_ssse3()
{
	return hasssse3;
}

inline bool
hastext_avx2()
{
	return hasavx2;
}

inline bool
hastext_neon()
{
	return QUILLMTX_HAS_NEON != 0;
}

// The form this processor runs. AVX-512 machines take the AVX2 form;
// the SSSE3 form is the SSE2 one with the byte shuffles for line feeds.
inline textcopied
textcopy(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
#if QUILLMTX_SCAN != SCAN_BYTES
	if (hasavx2)
		return textcopy_avx2(dst, room, src, n, cut, maxcuts);
	if (hasssse3)
		return textcopy_ssse3(dst, room, src, n, cut, maxcuts);
	return textcopy_sse2(dst, room, src, n, cut, maxcuts);
#elif QUILLMTX_HAS_NEON
	return textcopy_neon(dst, room, src, n, cut, maxcuts);
#else
	return textcopy_block_bytes(dst, room, src, n, cut, maxcuts);
#endif
}

inline size_t
textclean(const unsigned char *p, size_t n)
{
#if QUILLMTX_SCAN != SCAN_BYTES
	if (hasavx2)
		return textclean_avx2(p, n);
	return textclean_sse2(p, n);
#elif QUILLMTX_HAS_NEON
	return textclean_neon(p, n);
#else
	return textclean_block_bytes(p, n);
#endif
}

#endif
