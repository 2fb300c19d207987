// The byte-by-byte forms of the scans: what processors without SSE2
// run, and what the tests check every faster form against.
#ifndef QUILLMTX_SCAN_BYTES_H
#define QUILLMTX_SCAN_BYTES_H

#include <cstddef>
#include <cstring>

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

// Copies src[0..n) to dst with each byte c stored as with[0..wl), and,
// as text (`lf`), each line feed as carriage return, line feed; returns
// the length written.
inline size_t
breakcopy_bytes(unsigned char *dst, const unsigned char *src, size_t n, bool lf, unsigned char c,
    const unsigned char *with, size_t wl)
{
	size_t o = 0;

	for (size_t i = 0; i < n; i++) {
		if (src[i] == c) {
			memcpy(dst + o, with, wl);
			o += wl;
			continue;
		}
		if (lf && src[i] == '\n')
			dst[o++] = '\r';
		dst[o++] = src[i];
	}
	return o;
}

// Calls f(q) for each q in p[0..n) that holds the byte c, in order,
// through the C library's memchr.
template <typename F>
inline void
eachbyte_bytes(const unsigned char *p, size_t n, unsigned char c, F f)
{
	const unsigned char *e = p + n, *q;

	while (p < e && (q = static_cast<const unsigned char *>(memchr(p, c, static_cast<size_t>(e - p)))) != nullptr) {
		f(q);
		p = q + 1;
	}
}

#endif
