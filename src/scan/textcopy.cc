/*
 * Gives the block copy and the clean check one plain function per mask form, which textcopy() and
 * textclean() pick from by build and processor. No state is kept between calls; a caller goes on
 * from the returned used. A form the build lacks still has its functions, passed on to the byte
 * masks, so that a table of all forms links.
 */
#include "scan/textcopy.h"

// Each form compiled for its processor, the masks inlined into the loop.

textcopied
textcopy_block_bytes(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut,
    size_t maxcuts)
{
	// With room under TEXTBLOCKROOM or maxcuts under 65 the loop never starts and used is 0.
	// "a\nb" takes 3 bytes and stores 4.
	return textcopy_with<bytemasks>(dst, room, src, n, cut, maxcuts);
}

size_t
textclean_block_bytes(const unsigned char *p, size_t n)
{
	// "ab\r" with n = 3 gives 2: a last carriage return counts as lone, whatever lies past n.
	return textclean_with<bytemasks>(p, n);
}

#if QUILLMTX_SCAN != SCAN_BYTES

textcopied
textcopy_sse2(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_with<sse2masks>(dst, room, src, n, cut, maxcuts);
}

size_t
textclean_sse2(const unsigned char *p, size_t n)
{
	return textclean_with<sse2masks>(p, n);
}

// The target lets the shuffles be inlined here, so call it only after hasssse3 is checked. The
// clean check has no shuffles and uses the SSE2 form.
__attribute__((target("ssse3"), flatten)) textcopied
textcopy_ssse3(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_with<ssse3masks>(dst, room, src, n, cut, maxcuts);
}

// Faults on a processor without AVX2; textcopy() tests hasavx2 first.
__attribute__((target("avx2"), flatten)) textcopied
textcopy_avx2(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_with<avx2masks>(dst, room, src, n, cut, maxcuts);
}

__attribute__((target("avx2"), flatten)) size_t
textclean_avx2(const unsigned char *p, size_t n)
{
	return textclean_with<avx2masks>(p, n);
}

#else

// Never called where the build has no such form.
textcopied
textcopy_sse2(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_block_bytes(dst, room, src, n, cut, maxcuts);
}

size_t
textclean_sse2(const unsigned char *p, size_t n)
{
	return textclean_block_bytes(p, n);
}

textcopied
textcopy_ssse3(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_block_bytes(dst, room, src, n, cut, maxcuts);
}

textcopied
textcopy_avx2(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_block_bytes(dst, room, src, n, cut, maxcuts);
}

size_t
textclean_avx2(const unsigned char *p, size_t n)
{
	return textclean_block_bytes(p, n);
}

#endif

#if QUILLMTX_HAS_NEON

textcopied
textcopy_neon(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_with<neonmasks>(dst, room, src, n, cut, maxcuts);
}

// Makes masks for every block, as neonmasks has pairs false.
size_t
textclean_neon(const unsigned char *p, size_t n)
{
	return textclean_with<neonmasks>(p, n);
}

#else

textcopied
textcopy_neon(unsigned char *dst, size_t room, const unsigned char *src, size_t n, uint32_t *cut, size_t maxcuts)
{
	return textcopy_block_bytes(dst, room, src, n, cut, maxcuts);
}

size_t
textclean_neon(const unsigned char *p, size_t n)
{
	return textclean_block_bytes(p, n);
}

#endif
