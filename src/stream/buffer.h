// The streams' buffers: page-aligned, so that reads into them and writes
// from them run at the speed of the system's page copies, with room past
// their end for the block scans, which copy and compare whole blocks.
#ifndef QUILLMTX_STREAM_BUFFER_H
#define QUILLMTX_STREAM_BUFFER_H

#include <cstddef>
#include <new>

#include "scan/scan.h"

constexpr std::align_val_t PAGE{4096};

inline unsigned char *
bufalloc(size_t cap)
{
	return static_cast<unsigned char *>(::operator new[](cap + SCANSLACK, PAGE, std::nothrow));
}

inline void
buffree(unsigned char *b)
{
	::operator delete[](b, PAGE);
}

#endif
