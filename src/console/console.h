// The console: the intro screen, drawn with text and code page 437 glyphs
// on standard output and with screen control where the platform's
// terminal (platform/term.h) takes it.
#ifndef QUILLMTX_CONSOLE_H
#define QUILLMTX_CONSOLE_H

#include "stream/writer.h"

// Where the text goes and where screen control goes, decided once when
// the screen is opened.
struct screen;

// Opens the screen over `out`, deciding from it where screen control
// goes: to the terminal that `out` writes, else to the controlling
// terminal if there is one, else nowhere (with TERM unset or dumb, or for
// a background job of its terminal, none is sent). Glyphs go to `out` as
// UTF-8 when it is a terminal of a UTF-8 locale, else as code page 437
// bytes, or as ASCII where the terminal's locale names no character set.
// Null when out of memory.
screen *screen_open(writer *out);
// Frees what screen_open took; `out` stays open.
void screen_close(screen *s);
// Clears the screen; the cursor goes to (1, 1).
void clear_screen(screen *s);
// Moves the cursor to column x, row y of the 80 by 25 screen; a position
// off the screen is ignored.
void move_cursor(screen *s, int x, int y);
// Writes one code page 437 glyph.
void put_glyph(screen *s, int c);
// How frames are drawn: with the glyphs; with plain ASCII on a terminal
// that cannot show them (a locale without a character set); not at all
// on a terminal that takes no screen control, where the text alone
// reads best. A file or a pipe always gets the glyphs.
enum screenframe { FRAME_GLYPHS, FRAME_ASCII, FRAME_NONE };
screenframe screen_frame(const screen *s);
// The text that goes with the glyphs.
void put_text(screen *s, const char *text);

// The intro screen, and the frame of block glyphs around it.
void show_intro(screen *s);
void draw_box(screen *s, int left, int top, int right, int bottom);

#endif
