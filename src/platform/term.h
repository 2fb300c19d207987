// The platform's terminal: where the intro screen's control goes, and
// how it is done. posix/term.cc sends control sequences; win/term.cc
// calls the console.
#ifndef QUILLMTX_PLATFORM_TERM_H
#define QUILLMTX_PLATFORM_TERM_H

struct sys_term;

// How the text at a descriptor shows code page 437 glyphs.
enum sys_glyphs {
	SYS_GLYPHS_CP437,	// as the bytes themselves: a file, a pipe, a
				// console of code page 437
	SYS_GLYPHS_UTF8,	// a terminal of a UTF-8 locale
	SYS_GLYPHS_ASCII,	// a terminal of a locale without a character
				// set (C, POSIX, or none named)
	SYS_GLYPHS_NONE,	// a terminal that takes no screen control
				// (TERM unset or dumb, or the run is a
				// background job of it): no frame at all
};

// Whether `fd` is a terminal.
bool sys_isatty(int fd);
// Screen control for a program whose text goes to `fd`: the terminal that
// shows it, or the controlling terminal when `fd` is redirected. Null
// where there is none, where it cannot take control (TERM unset or dumb),
// or where the program runs as a background job of it. *glyphs says how
// text at `fd` shows the glyphs.
sys_term *sys_term_open(int fd, sys_glyphs *glyphs);
void sys_term_close(sys_term *t);
// Clears the screen; the cursor goes to the top left.
void sys_term_clear(sys_term *t);
// Moves the cursor to column x, row y, counted from 1.
void sys_term_move(sys_term *t, int x, int y);

#endif
