// The forms of the whole-line count, each on its own, for the tests that
// hold them against each other; the run reaches them only through
// count_run, which takes the one the processor has.
#ifndef QUILLMTX_LISTING_COUNTFORMS_H
#define QUILLMTX_LISTING_COUNTFORMS_H

#include "listing/count.h"
#include "scan/scan.h"

// Each counts the whole lines from ls up to e into k and returns the
// start of the line that e cuts, or e.
const unsigned char *wholelines_bytes(linecount &k, const unsigned char *ls, const unsigned char *e);
const unsigned char *wholelines_sse2(linecount &k, const unsigned char *ls, const unsigned char *e);
const unsigned char *wholelines_avx2(linecount &k, const unsigned char *ls, const unsigned char *e);
const unsigned char *wholelines_avx512(linecount &k, const unsigned char *ls, const unsigned char *e);

// Whether this build and processor have the form (the byte one always).
inline bool
haswholelines_sse2()
{
	return QUILLMTX_SCAN != SCAN_BYTES;
}

inline bool
haswholelines_avx2()
{
	return hasavx2;
}

inline bool
haswholelines_avx512()
{
	return hasavx512;
}

#endif
