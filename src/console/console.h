// The console: screen control and the intro screen, over standard output.
// Terminal control sequences and console calls live only in the
// term_*.cc file of each platform; the rest of the program writes text.
#ifndef QUILLMTX_CONSOLE_H
#define QUILLMTX_CONSOLE_H

#include "textio/textio.h"

// Where the text goes (standard output) and where screen control goes,
// decided once when the screen is opened.
struct screen;

// Opens the screen over `out`, deciding where screen control goes: to
// `out` when it is a terminal, else to the controlling terminal if there
// is one, else nowhere. With TERM unset or dumb none is sent, nor by a
// process that starts as a background job of its terminal. Null when out
// of memory.
screen *screen_open(writer *out);
// Frees what screen_open took; `out` stays open.
void screen_close(screen *s);
// Clears the screen; the cursor goes to (1, 1).
void clear_screen(screen *s);
// Moves the cursor to column x, row y of the 80 by 25 screen; a position
// off the screen is ignored.
void move_cursor(screen *s, int x, int y);
// Writes one code page 437 glyph to standard output, as the terminal
// shows it: as UTF-8 on a UTF-8 terminal, else as the byte itself.
void put_glyph(screen *s, int c);
// The text that goes with the glyphs.
void put_text(screen *s, const char *text);

// The UTF-8 form of code page 437 byte c in buf (4 bytes); its length.
int cp437_utf8(int c, char *buf);

// The intro screen, and the frame of block glyphs around it.
void show_intro(screen *s);
void draw_box(screen *s, int left, int top, int right, int bottom);

#endif
