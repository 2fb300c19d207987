#include <string>

#include "console/console.h"
#include "cp437/cp437.h"

enum { LOWER = CP437_LOWER, UPPER = CP437_UPPER, FULL = CP437_FULL };

void
show_intro(screen *s)
{
	clear_screen(s);
	put_text(s, " \n");
	move_cursor(s, 1, 4);
	put_text(s, "\t  Quillomatix is at work putting all your file listings in one\n");
	// The program's own words, kept as they are: one slash is enough.
	put_text(s, "\tfile. If a line in QUILLMTX.CFG starts with \"//\", that line\n");
	put_text(s, "\tis considered a comment line, and will be ignored. There can't\n");
	put_text(s, "\tbe any spaces before the 2 slashes.\n");
	draw_box(s, 2, 1, 79, 12);
	put_text(s, "\n\n");
}

// The same frame in ASCII: corners, bars and sides.
static void
draw_ascii(screen *s, int left, int top, int right, int bottom)
{
	std::string bar = "+" + std::string(static_cast<size_t>(right - left - 1), '-') + "+";

	move_cursor(s, left, top);
	put_text(s, bar.c_str());
	for (int i = top + 1; i < bottom; i++) {
		move_cursor(s, left, i);
		put_text(s, "|");
		move_cursor(s, right, i);
		put_text(s, "|");
	}
	move_cursor(s, left, bottom);
	put_text(s, bar.c_str());
	// Where the glyph frame leaves the cursor, so that what follows
	// stands where it always does.
	move_cursor(s, right + 1, bottom - 1);
}

// Draws the top and bottom bands first and the sides last, so that the
// sides cut into the ends of the inner bands.
void
draw_box(screen *s, int left, int top, int right, int bottom)
{
	int i;

	switch (screen_frame(s)) {
	case FRAME_NONE:
		return;
	case FRAME_ASCII:
		draw_ascii(s, left, top, right, bottom);
		return;
	case FRAME_GLYPHS:
		break;
	}

	move_cursor(s, left, top);
	for (i = left; i <= right; i++)
		put_glyph(s, LOWER);
	move_cursor(s, left, top + 1);
	for (i = left; i <= right; i++)
		put_glyph(s, UPPER);
	move_cursor(s, left, bottom - 1);
	for (i = left + 1; i < right; i++)
		put_glyph(s, LOWER);
	move_cursor(s, left, bottom);
	for (i = left; i <= right; i++)
		put_glyph(s, UPPER);
	for (i = top + 1; i < bottom; i++) {
		move_cursor(s, left, i);
		put_glyph(s, FULL);
		put_glyph(s, FULL);
		move_cursor(s, right - 1, i);
		put_glyph(s, FULL);
		put_glyph(s, FULL);
	}
}
