// The byte-by-byte forms of the scans: what processors without SSE2
// run, and what the tests check every faster form against.
#ifndef QUILLMTX_SCAN_BYTES_H
#define QUILLMTX_SCAN_BYTES_H

#include <cstddef>
#include <cstring>

// For each set of line feeds among eight bytes (a bit each), the byte
// shuffle that makes room for a carriage return before each (0x80: a
// lane of its own), the carriage returns to put there, and how many
// bytes that makes: LF text, or a listing of empty lines, is stored eight
// bytes a step, however many line feeds it holds.
struct lftable {
	unsigned char order[256][16];
	unsigned char cr[256][16];
	unsigned char count[256];
	constexpr lftable() : order(), cr(), count()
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
inline constexpr lftable lfexpand{};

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
