#include <cstring>

#include "listing/count.h"
#include "listing/listing.h"
#include "scan/scan.h"

// The byte 2 breaks the line: a line end and 33 spaces, written as text
// whatever the form of the run it stands in.
static const char brk[] = "\n                                 ";

// Copies a run: the byte 2 becomes a line break; all else goes through
// unchanged, in the run's own form. Most runs hold no byte 2 and take one
// memchr; where one stands, others tend to follow within a few lines,
// and a block scan finds them without a call for each.
static void
copy(writer *out, const textrun &run)
{
	const unsigned char *p = run.p, *e = run.p + run.n;
	const unsigned char *two = static_cast<const unsigned char *>(memchr(p, 2, run.n));

	if (two == nullptr) {
		wrun(out, run);
		return;
	}
	eachbyte(two, static_cast<size_t>(e - two), 2, [&](const unsigned char *q) {
		wrun(out, textrun{p, static_cast<size_t>(q - p), run.stored});
		wwrite(out, brk, sizeof brk - 1);
		p = q + 1;
	});
	wrun(out, textrun{p, static_cast<size_t>(e - p), run.stored});
}

// The counts see a line as its text: a run that comes as stored counts
// as it stands, since the carriage return before each line feed is
// neither a letter nor a digit, and the byte 2 is one column of its line
// wherever it stands, however it is written.
void
append_listing(reader *in, writer *out, totals &t)
{
	counter k;
	textrun run;

	// Once the combined listing has failed, nothing more of it is kept:
	// the rest of the listing need not be read.
	while (!werror(out) && rnextrun(in, &run) > 0) {
		count_run(k, run.p, run.n, t);
		copy(out, run);
	}
	count_end(k, t);
	wwrite(out, "\n\n\n\n", 4);
}
