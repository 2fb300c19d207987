#include "console/console.h"

enum { LOWER = 0xDC, UPPER = 0xDF, FULL = 0xDB };

void
see()
{
	clrscr();
	tputs(out, " \n");
	gotoxy(1, 4);
	tputs(out, "\t  Quillomatix is at work putting all your file listings in one\n");
	tputs(out, "\tfile. If a line in QUILLMTX.CFG starts with \"//\", that line\n");
	tputs(out, "\tis considered a comment line, and will be ignored. There can't\n");
	tputs(out, "\tbe any spaces before the 2 slashes.\n");
	kboxdb(2, 1, 79, 12);
	tputs(out, "\n\n");
}

// Draws the top and bottom bands first and the sides last, so that the
// sides cut into the ends of the inner bands.
void
kboxdb(int c1, int c2, int c3, int c4)
{
	int count;

	gotoxy(c1, c2);
	for (count = c1; count <= c3; count++)
		glyph(LOWER);
	gotoxy(c1, c2 + 1);
	for (count = c1; count <= c3; count++)
		glyph(UPPER);
	gotoxy(c1, c4 - 1);
	for (count = c1 + 1; count < c3; count++)
		glyph(LOWER);
	gotoxy(c1, c4);
	for (count = c1; count <= c3; count++)
		glyph(UPPER);
	for (count = c2 + 1; count < c4; count++) {
		gotoxy(c1, count);
		glyph(FULL);
		glyph(FULL);
		gotoxy(c3 - 1, count);
		glyph(FULL);
		glyph(FULL);
	}
}
