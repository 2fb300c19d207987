// The console: standard output, screen control and the intro screen.
// This is the only place that knows about terminals.
#ifndef QUILLMTX_CONSOLE_H
#define QUILLMTX_CONSOLE_H

#include "textio/textio.h"

// Standard output, for the intro screen and the run's messages.
extern tstream *out;

// Opens standard output and decides, once, where screen control goes: to
// standard output when it is a terminal, else to the controlling terminal
// if there is one, else nowhere. With TERM unset or dumb none is sent, nor
// by a process that starts as a background job of its terminal.
void coninit();
// Clears the screen; the cursor goes to (1, 1).
void clrscr();
// Moves the cursor to column x, row y of the 80 by 25 screen; a position
// off the screen is ignored.
void gotoxy(int x, int y);
// Writes one code page 437 glyph to standard output, as the terminal
// shows it: as UTF-8 on a UTF-8 terminal, else as the byte itself.
void glyph(int c);

// The UTF-8 form of code page 437 byte c in buf (4 bytes); its length.
int cp437utf8(int c, char *buf);

// The intro screen, and the frame of block glyphs around it.
void see();
void kboxdb(int c1, int c2, int c3, int c4);

#endif
