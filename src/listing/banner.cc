#include <cstdio>
#include <cstring>
#include <ctime>

#include "cp437/cp437.h"
#include "listing/listing.h"

enum { LOWER = CP437_LOWER, UPPER = CP437_UPPER, FULL = CP437_FULL, RIGHT = CP437_RIGHT, LEFT = CP437_LEFT };

// With a title of up to 39 characters the totals go at byte 348, the
// fifth space after the time text; a longer title shifts them along.
enum { TITLEW = 39, SLOT = 348 };
// Room in the time row from the totals slot to the right frame, and from
// the left frame to the slot.
enum { TOFRAME = 52, FROMFRAME = 22 };
// The bytes total is padded to this width, so that the files total stands
// at the same place for most sizes.
enum { BYTESW = 14 };

static void
rep(writer *out, int c, int n)
{
	unsigned char b[80];

	memset(b, c, sizeof b);
	wwrite(out, b, static_cast<size_t>(n));
}

// The time as "Thu Apr 09 20:39:45 1992\n", with English names whatever
// the locale says.
static void
timetext(char *buf, size_t n, const std::tm &tm)
{
	static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
	static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
	    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	snprintf(buf, n, "%s %s %02d %02d:%02d:%02d %4d\n", days[(tm.tm_wday % 7 + 7) % 7],
	    months[(tm.tm_mon % 12 + 12) % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
	    tm.tm_year + 1900);
}

// The frame is drawn row by row and then mended by seeking back over
// what was written; the bytes this leaves are the format that the totals
// slot rests on, so the order of writes and seeks matters.
int64_t
write_banner(writer *out, const char *title, const std::tm &when)
{
	char text[128];
	size_t len = strlen(title);

	wputc(out, ' ');
	rep(out, LOWER, 78);
	wputs(out, "\n");
	wputc(out, ' ');
	rep(out, UPPER, 78);
	wseek(out, 80, SEEK_SET);
	wputf(out, " %c%c", FULL, FULL);
	wseek(out, -3, SEEK_END);
	wputf(out, "%c%c\n", FULL, FULL);
	wputf(out, " %c%c          List of all files at:  %-39s  %c%c\n", FULL, FULL,
	    title, FULL, FULL);
	wputf(out, " %c%c                                                                          %c%c\n",
	    FULL, FULL, FULL, FULL);
	timetext(text, sizeof text, when);
	wputf(out, " %c%c  %s", FULL, FULL, text);
	// Back over the seconds, the year and the line end.
	wseek(out, -10, SEEK_CUR);
	wputf(out, "                                                        %c%c\n", FULL, FULL);
	wputf(out, " %c%c                                                                          %c%c\n",
	    FULL, FULL, FULL, FULL);
	wputf(out, " %c%c             File list compiled by:   %c%c Quillomatix v 1.0 %c%c             %c%c\n",
	    FULL, FULL, RIGHT, RIGHT, LEFT, LEFT, FULL, FULL);
	wputc(out, ' ');
	rep(out, LOWER, 78);
	wputs(out, "\n");
	wputc(out, ' ');
	rep(out, UPPER, 78);
	wputs(out, "\n");
	wseek(out, -162, SEEK_END);
	wputf(out, " %c%c", FULL, FULL);
	wseek(out, 74, SEEK_CUR);
	wputf(out, "%c%c", FULL, FULL);
	wseek(out, 0, SEEK_END);
	wputs(out, "\n\n");
	return SLOT + (len > TITLEW ? static_cast<int64_t>(len - TITLEW) : 0);
}

int
group_digits(char *buf, int64_t value, int width)
{
	char digits[24];
	int len = 0, i, n = 0;
	uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);

	do {
		digits[len++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v > 0);
	if (value < 0)
		buf[n++] = '-';
	for (i = len - 1; i >= 0; i--) {
		buf[n++] = digits[i];
		if (i > 0 && i % 3 == 0)
			buf[n++] = ',';
	}
	for (i = len + (value < 0); i < width; i++)
		buf[n++] = ' ';
	buf[n] = '\0';
	return n;
}

// The totals stand in the banner's time row, between the time text and
// the right frame. A text too long for that room first loses the padding
// of the bytes field, then moves left over the spaces after the time
// text; it never covers a frame or a line end.
void
write_totals(writer *out, int64_t slot, const totals &t)
{
	char b[GROUPED + BYTESW + 1], f[GROUPED + 1], text[128];
	int n;
	int64_t at = slot;

	group_digits(b, t.bytes, BYTESW);
	group_digits(f, t.files, 0);
	n = snprintf(text, sizeof text, "Total Bytes: %s Total Files: %s", b, f);
	if (n > TOFRAME) {
		group_digits(b, t.bytes, 0);
		n = snprintf(text, sizeof text, "Total Bytes: %s Total Files: %s", b, f);
	}
	if (n > TOFRAME)
		at = slot + TOFRAME - n;
	if (at < slot - FROMFRAME) {
		at = slot - FROMFRAME;
		n = TOFRAME + FROMFRAME;
	}
	wseek(out, at, SEEK_SET);
	wwrite(out, text, static_cast<size_t>(n));
	wseek(out, 0, SEEK_END);
}
