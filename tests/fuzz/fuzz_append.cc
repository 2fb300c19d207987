// Copies a listing of arbitrary bytes and checks what a careful reader of
// the combined listing would: every line feed has its carriage return,
// nothing after a Ctrl-Z came through, and the counts and the copy equal a
// plain line-by-line recount; and that every block form of the one-pass
// copy that the processor has stores what the byte-by-byte rule stores,
// called with little room and few cuts as well as plenty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "listing/listing.h"
#include "scan/textcopy.h"
#include "memfile.h"
#include "refmodel.h"
#include "testutil.h"

typedef textcopied (*copy_fn)(unsigned char *, size_t, const unsigned char *, size_t, uint32_t *, size_t);

// The form called as the copier calls it, again and again where the call
// before stopped, against the rule byte by byte.
static void
formagrees(copy_fn f, const unsigned char *p, size_t n, size_t room, size_t maxcuts)
{
	std::vector<unsigned char> src(p, p + n), dst(room), want(n * TEXTBREAK + 64);
	std::vector<uint32_t> cut(maxcuts), wantcut(n + 1);
	std::string got;
	std::vector<uint32_t> gotcut;
	size_t at = 0;
	bool ended = false;

	src.resize(n + 256, 0);
	while (at < n && !ended) {
		textcopied r = f(dst.data(), room, src.data() + at, n - at, cut.data(), maxcuts);
		if (r.used == 0 && !r.ended)
			abort();
		got.append(reinterpret_cast<const char *>(dst.data()), r.out);
		for (size_t i = 0; i < r.cuts; i++)
			gotcut.push_back(static_cast<uint32_t>(cut[i] + at));
		at += r.used;
		ended = r.ended;
	}
	textcopied w = textcopy_bytes(want.data(), p, n, wantcut.data());
	if (got != std::string(reinterpret_cast<const char *>(want.data()), w.out) || at != w.used ||
	    ended != w.ended || gotcut != std::vector<uint32_t>(wantcut.begin(), wantcut.begin() + static_cast<long>(w.cuts)))
		abort();
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static memfile in, out;

	if (size == 0)
		return 0;
	// The first byte picks the buffer size, the rest is the listing: a
	// small buffer splits the listing's runs where no whole buffer
	// would, and one of the run's own size (255) takes a long line
	// in one run.
	size_t buf = data[0] == 255 ? BUFSIZE : 1 + data[0] % 200;
	std::string listing(reinterpret_cast<const char *>(data + 1), size - 1);
	in.set(data + 1, size - 1);
	reader *r = openreader(in.path.c_str(), buf);
	writer *w = wcreate(out.path.c_str());
	totals t;
	if (r == nullptr || w == nullptr)
		abort();
	append_listing(r, w, t);
	if (rerror(r) || closereader(r) != 0 || wclose(w) != 0)
		abort();
	std::string got = out.get();

	size_t room = TEXTBLOCKROOM + (data[0] & 0x0F) * 97, maxcuts = TEXTBLOCKCUTS + 1 + (data[0] >> 4) * 13;
	formagrees(textcopy_block_bytes, data + 1, size - 1, room, maxcuts);
	if (hastext_sse2())
		formagrees(textcopy_sse2, data + 1, size - 1, room, maxcuts);
	if (hastext_ssse3())
		formagrees(textcopy_ssse3, data + 1, size - 1, room, maxcuts);
	if (hastext_avx2())
		formagrees(textcopy_avx2, data + 1, size - 1, room, maxcuts);
	if (hastext_neon())
		formagrees(textcopy_neon, data + 1, size - 1, room, maxcuts);

	for (size_t i = 0; i < got.size(); i++)
		if (got[i] == '\n' && (i == 0 || got[i - 1] != '\r'))
			abort();
	// Nothing after a Ctrl-Z may be copied or counted: the result must be
	// that of the listing cut there.
	std::string before = listing.substr(0, listing.find('\x1a'));
	recounted want = recount(textread(before));
	if (got != want.stored || t.files != want.files || t.bytes != want.bytes)
		abort();
	return 0;
}
