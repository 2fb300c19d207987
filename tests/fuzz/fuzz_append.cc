// Copies a listing of arbitrary bytes and checks what a careful reader of
// the combined listing would: every line feed has its carriage return,
// nothing after a Ctrl-Z came through, and the counts and the copy equal a
// plain line-by-line recount.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "listing/listing.h"
#include "memfile.h"
#include "refmodel.h"
#include "testutil.h"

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
