#include <cstdio>
#include <cstring>
#include <ctime>

#include "listing/listing.h"
#include "textio/sysfile.h"

// Code page 437 glyphs of the frame.
enum { LOWER = 0xDC, UPPER = 0xDF, FULL = 0xDB, RIGHT = 0xAF, LEFT = 0xAE };

// With a title of up to 39 characters the totals go at byte 348, the
// fifth space after the time text; a longer title shifts them along.
enum { TITLEW = 39, SLOT = 348 };
// Room in the time row from the totals slot to the right frame, and from
// the left frame to the slot.
enum { TOFRAME = 52, FROMFRAME = 22 };

static int64_t slot = -1;	// where the totals go; -1 until a banner exists
static bool fixed;
static int64_t fixedt;

void
setclock(int64_t t)
{
	fixed = true;
	fixedt = t;
}

static void
rep(int c, int n)
{
	unsigned char b[80];

	memset(b, c, sizeof b);
	twrite(fp1, b, static_cast<size_t>(n));
}

// The time as "Thu Apr 09 20:39:45 1992\n", with English names whatever
// the locale says.
static void
timetext(char *buf, size_t n)
{
	static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
	static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
	    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	std::tm tm{};

	if (!sys_localtime(fixed ? fixedt : static_cast<int64_t>(std::time(nullptr)), &tm))
		tm = std::tm{};
	snprintf(buf, n, "%s %s %02d %02d:%02d:%02d %4d\n", days[tm.tm_wday % 7],
	    months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
	    tm.tm_year + 1900);
}

// The frame is drawn row by row and then mended by seeking back over
// what was written; the bytes this leaves are the format that the totals
// slot rests on, so the order of writes and seeks matters.
void
header(const char *title)
{
	char when[128];
	size_t len = strlen(title);

	tputc(' ', fp1);
	rep(LOWER, 78);
	tputs(fp1, "\n");
	tputc(' ', fp1);
	rep(UPPER, 78);
	tseek(fp1, 80, 0);
	tprintf(fp1, " %c%c", FULL, FULL);
	tseek(fp1, -3, 2);
	tprintf(fp1, "%c%c\n", FULL, FULL);
	tprintf(fp1, " %c%c          List of all files at:  %-39s  %c%c\n", FULL, FULL,
	    title, FULL, FULL);
	tprintf(fp1, " %c%c                                                                          %c%c\n",
	    FULL, FULL, FULL, FULL);
	timetext(when, sizeof when);
	tprintf(fp1, " %c%c  %s", FULL, FULL, when);
	// Back over the seconds, the year and the line end.
	tseek(fp1, -10, 1);
	tprintf(fp1, "                                                        %c%c\n", FULL, FULL);
	tprintf(fp1, " %c%c                                                                          %c%c\n",
	    FULL, FULL, FULL, FULL);
	tprintf(fp1, " %c%c             File list compiled by:   %c%c Quillomatix v 1.0 %c%c             %c%c\n",
	    FULL, FULL, RIGHT, RIGHT, LEFT, LEFT, FULL, FULL);
	tputc(' ', fp1);
	rep(LOWER, 78);
	tputs(fp1, "\n");
	tputc(' ', fp1);
	rep(UPPER, 78);
	tputs(fp1, "\n");
	tseek(fp1, -162, 2);
	tprintf(fp1, " %c%c", FULL, FULL);
	tseek(fp1, 74, 1);
	tprintf(fp1, "%c%c", FULL, FULL);
	tseek(fp1, 0, 2);
	tputs(fp1, "\n\n");
	slot = SLOT + (len > TITLEW ? static_cast<int64_t>(len - TITLEW) : 0);
}

int
comma(char *buf, int64_t pig, int space)
{
	char gini[24];
	int len, count, n = 0;
	uint64_t v = pig < 0 ? 0 - static_cast<uint64_t>(pig) : static_cast<uint64_t>(pig);

	len = 0;
	do {
		gini[len++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v > 0);
	if (pig < 0)
		buf[n++] = '-';
	for (count = len - 1; count >= 0; count--) {
		buf[n++] = gini[count];
		if (count > 0 && count % 3 == 0)
			buf[n++] = ',';
	}
	for (count = len + (pig < 0); count < space; count++)
		buf[n++] = ' ';
	buf[n] = '\0';
	return n;
}

// The totals stand in the banner's time row, between the time text and
// the right frame. A text too long for that room first loses the padding
// of the bytes field, then moves left over the spaces after the time
// text; it never covers a frame or a line end.
void
totals()
{
	char b[32], f[32], text[128];
	int n;
	int64_t at = slot;

	if (slot < 0)
		return;
	comma(b, total_bytes, 14);
	comma(f, total_files, 0);
	n = snprintf(text, sizeof text, "Total Bytes: %s Total Files: %s", b, f);
	if (n > TOFRAME) {
		comma(b, total_bytes, 0);
		n = snprintf(text, sizeof text, "Total Bytes: %s Total Files: %s", b, f);
	}
	if (n > TOFRAME)
		at = slot + TOFRAME - n;
	if (at < slot - FROMFRAME) {
		at = slot - FROMFRAME;
		n = TOFRAME + FROMFRAME;
	}
	tseek(fp1, at, 0);
	twrite(fp1, text, static_cast<size_t>(n));
	tseek(fp1, 0, 2);
}
