#include <cstring>

#include "listing/count.h"
#include "listing/listing.h"
#include "scan/scan.h"
#include "scan/textcopy.h"
#include "stream/buffer.h"

// The copy reads the listing's bytes as they are stored and makes the
// combined listing's bytes of them itself, in one pass (textcopy): the
// text-mode rules of the read (carriage returns left out, nothing from a
// Ctrl-Z on) and of the write (each line feed as CR LF), and the byte 2
// as a line end and 33 spaces.
//
// CR LF text, as BBS listings are, is read straight into the writer's
// buffer, up to its edge, and stays there where it needs no change:
// nothing is copied, and the writes are the reads. A read that holds a
// byte to change is moved aside and copied from there, and so is the rest
// of the listing, which is then read aside: text of another kind would
// only be moved again. A read whose one fault is the carriage return at
// its end, the other half of its CR LF still to be read, stays on the
// straight way.

// The room aside: one read, the carriage return held from the read
// before, and what the block scans read past the end. Kept for the run,
// as the reader keeps its buffers, so that thousands of small listings
// cost one allocation.
const size_t ASIDE = BUFSIZE + 1, ASIDESLACK = 128;
static unsigned char *aside;

// The bytes copied before they are counted: a slice that stays in the
// first-level cache.
const size_t SLICE = 8192;

// Where the carriage returns that one copy call left out stood.
enum { MAXCUTS = 1024 };
static uint32_t cuts[MAXCUTS];

// The counts see the text: the bytes as stored, less the carriage
// returns that the copy left out (those before a line feed are neither
// letters nor digits, and stand at the end of their line, so they change
// no count). The byte 2 is one column of its line, as it stands.
//
// A return left out is cut from the text the count sees, which costs the
// count its line counted byte by byte, unless it stands past the size
// field, where it changes no count: neither a line feed nor another cut
// return in the FIELDPAST bytes before it puts it at column 33 or later.
const size_t FIELDPAST = 32;
static_assert(FIELDPAST > size_t(SIZETO), "a return left in the text must stand past the size field");

static void
countcut(counter &k, const unsigned char *p, size_t n, const uint32_t *cut, size_t ncut, totals &t)
{
	size_t from = 0, last = 0;

	for (size_t c = 0; c < ncut; c++) {
		bool past = cut[c] >= last + FIELDPAST && memchr(p + cut[c] - FIELDPAST, '\n', FIELDPAST) == nullptr;
		last = cut[c] + 1;
		if (past)
			continue;
		if (cut[c] > from)
			count_run(k, p + from, cut[c] - from, t);
		from = cut[c] + 1;
	}
	if (n > from)
		count_run(k, p + from, n - from, t);
}

// The writer's buffer is too small for a block: the rule byte by byte,
// 64 bytes at a time.
static size_t
bybytes(writer *out, counter &k, const unsigned char *p, size_t n, totals &t, bool *ended)
{
	unsigned char buf[64 * TEXTBREAK];
	uint32_t cut[64];
	textcopied r = textcopy_bytes(buf, p, n < 64 ? n : 64, cut);

	countcut(k, p, r.used, cut, r.cuts, t);
	wrun(out, textrun{buf, r.out, true});
	*ended = r.ended;
	return r.used;
}

// Copies and counts p[0..n); false once a Ctrl-Z has ended the listing.
static bool
copy(writer *out, counter &k, const unsigned char *p, size_t n, totals &t)
{
	unsigned char *d;
	size_t room, at = 0;
	textcopied r;
	bool ended = false;

	while (at < n && !ended && !werror(out)) {
		if ((d = wreserve(out, TEXTBLOCKROOM - SCANSLACK, &room)) == nullptr || room < TEXTBLOCKROOM) {
			if (!werror(out))
				at += bybytes(out, k, p + at, n - at, t, &ended);
			continue;
		}
		// A slice small enough that the count, after the copy, finds
		// its bytes still in the processor's nearest cache. One that
		// ends between a carriage return and its line feed (as the
		// pieces above may) is stored and counted the same: the return
		// left out, the line feed after it stored as CR LF.
		r = textcopy(d, room, p + at, n - at < SLICE ? n - at : SLICE, cuts, MAXCUTS);
		countcut(k, p + at, r.used, cuts, r.cuts, t);
		wcommit(out, r.out);
		at += r.used;
		ended = r.ended;
	}
	return !ended;
}

void
append_listing(reader *in, writer *out, totals &t)
{
	unsigned char small[4096 + 1 + ASIDESLACK];
	counter k;
	unsigned char *d, *buf;
	size_t room, n, cap, clean, held = 0;
	bool direct = true;

	if (aside == nullptr)
		aside = bufalloc(ASIDE + ASIDESLACK);
	// Out of memory for the room aside: a small one on the stack.
	buf = aside != nullptr ? aside : small;
	cap = aside != nullptr ? ASIDE : sizeof small - ASIDESLACK;
	// Once the combined listing has failed, nothing more of it is kept:
	// the rest of the listing need not be read.
	while (!werror(out) && rcaughtup(in)) {
		if (direct && held == 0 && (d = wroomtoedge(out, &room)) != nullptr) {
			if ((n = rreadstored(in, d, room < cap - 1 ? room : cap - 1)) == 0)
				break;
			clean = textclean(d, n);
			if (clean == n || (clean == n - 1 && d[clean] == '\r')) {
				count_run(k, d, clean, t);
				wcommit(out, clean);
				if (clean < n)
					buf[held++] = '\r';
				continue;
			}
			memcpy(buf, d, n);
			direct = false;
		} else {
			if ((n = rreadstored(in, buf + held, cap - held)) == 0)
				break;
			n += held;
			held = 0;
		}
		if (!copy(out, k, buf, n, t))
			break;
	}
	// A carriage return held at the end had no line feed after it: left
	// out, it counts nothing.
	count_end(k, t);
	wwrite(out, "\n\n\n\n", 4);
}
