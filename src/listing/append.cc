#include <cstring>

#include "listing/count.h"
#include "listing/listing.h"
#include "scan/scan.h"

// The byte 2 breaks the line: a line end and 33 spaces, stored as CR LF
// and spaces whatever the form of the run it stands in; the rest of the
// 48 bytes is there for the block copy, which stores them all.
static const unsigned char brk[48] = "\r\n                                 ";
enum { BRKLEN = 35 };

// Copies the piece of a run from p to e as the old way did: each part
// between byte 2s, then the break. Only for a buffer too small to take a
// block of the run in one step.
static void
bypieces(writer *out, const unsigned char *p, const unsigned char *e, bool stored)
{
	const unsigned char *two;

	while ((two = static_cast<const unsigned char *>(memchr(p, 2, static_cast<size_t>(e - p)))) != nullptr) {
		wrun(out, textrun{p, static_cast<size_t>(two - p), stored});
		wrun(out, textrun{brk, BRKLEN, true});
		p = two + 1;
	}
	wrun(out, textrun{p, static_cast<size_t>(e - p), stored});
}

// Copies a run: the byte 2 becomes a line break; all else goes through
// unchanged, in the run's own form. Most runs hold no byte 2 and take one
// memchr. From the first byte 2 on, the run is stored into the writer's
// buffer in one pass that makes the breaks and, for text, the line ends,
// in blocks of as many bytes as the room can take were each a break.
static void
copy(writer *out, const textrun &run)
{
	const unsigned char *p = run.p, *e = run.p + run.n;
	const unsigned char *two = static_cast<const unsigned char *>(memchr(p, 2, run.n));
	unsigned char *d;
	size_t room, k;

	if (two == nullptr) {
		wrun(out, run);
		return;
	}
	wrun(out, textrun{p, static_cast<size_t>(two - p), run.stored});
	for (p = two; p < e; p += k) {
		if ((d = wreserve(out, 64 * BRKLEN, &room)) == nullptr) {
			if (!werror(out))
				bypieces(out, p, e, run.stored);
			return;
		}
		k = room / BRKLEN < static_cast<size_t>(e - p) ? room / BRKLEN : static_cast<size_t>(e - p);
		wcommit(out, breakcopy(d, p, k, !run.stored, 2, brk, BRKLEN));
	}
}

// Whether the n bytes at d, which break the rule, are CR LF text all the
// same, that a read split between a carriage return and its line feed.
static bool
split(const unsigned char *d, size_t n)
{
	size_t bad = crlfbad(d, n);

	if (memchr(d, 2, n) != nullptr)
		return false;
	if (d[0] == '\n')
		bad = crlfbad(d + 1, n - 1) + 1;
	return bad == n || (bad == n - 1 && d[bad] == '\r');
}

// The counts see a line as its text: a run that comes as stored counts
// as it stands, since the carriage return before each line feed is
// neither a letter nor a digit, and the byte 2 is one column of its line
// wherever it stands, however it is written.
//
// CR LF text, as BBS listings are, is read straight into the writer's
// buffer, up to its edge, and stays there where it needs no rule and
// holds no byte 2: nothing is copied, and the writes are the reads. Bytes
// that need more are handed back to the reader, which makes them a run
// as it always did; unless all they lack is the other half of a CR LF
// that the read split, the rest of the listing is then read into the
// reader's own buffer, as text of another kind would only be handed back
// again.
void
append_listing(reader *in, writer *out, totals &t)
{
	counter k;
	textrun run;
	unsigned char *d;
	size_t room, n;
	bool direct = true;

	// Once the combined listing has failed, nothing more of it is kept:
	// the rest of the listing need not be read.
	while (!werror(out)) {
		if (direct && rcaughtup(in) && (d = wroomtoedge(out, &room)) != nullptr) {
			if ((n = rreadstored(in, d, room)) == 0)
				break;
			if (iscrlf(d, n) && memchr(d, 2, n) == nullptr) {
				count_run(k, d, n, t);
				wcommit(out, n);
				continue;
			}
			unread(in, d, n);
			direct = split(d, n);
		}
		if (rnextrun(in, &run) == 0)
			break;
		count_run(k, run.p, run.n, t);
		copy(out, run);
	}
	count_end(k, t);
	wwrite(out, "\n\n\n\n", 4);
}
