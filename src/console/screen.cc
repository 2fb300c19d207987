/*
 * Sends text and glyphs to the writer, and screen control to a separate terminal handle that may
 * be null. The glyph mode stored at opening decides both how put_glyph encodes and which frame
 * screen_frame reports.
 */
#include <new>

#include "console/console.h"
#include "cp437/cp437.h"
#include "platform/term.h"

struct screen {
	writer *out;
	sys_term *term;	// null: no screen control
	sys_glyphs glyphs;
};

screen *
screen_open(writer *out)
{
	screen *s = new (std::nothrow) screen;

	if (s == nullptr)
		return nullptr;
	s->out = out;
	// Fills in glyphs as well as returning the terminal; null is no failure here, since text still
	// goes to the writer.
	s->term = sys_term_open(wfd(out), &s->glyphs);
	return s;
}

void
screen_close(screen *s)
{
	if (s->term != nullptr)
		sys_term_close(s->term);
	delete s;
}

void
clear_screen(screen *s)
{
	if (s->term != nullptr)
		sys_term_clear(s->term);
}

void
move_cursor(screen *s, int x, int y)
{
	if (s->term == nullptr || x < 1 || x > 80 || y < 1 || y > 25)
		return;
	sys_term_move(s->term, x, y);
}

void
put_glyph(screen *s, int c)
{
	char b[4];

	switch (s->glyphs) {
	case SYS_GLYPHS_UTF8:
		// The call in the length argument fills b before wwrite runs.
		wwrite(s->out, b, static_cast<size_t>(cp437_utf8(c, b)));
		break;
	case SYS_GLYPHS_CP437:
		wputc(s->out, c);
		break;
	case SYS_GLYPHS_ASCII:
	case SYS_GLYPHS_NONE:
		// The frame is drawn otherwise (see screen_frame).
		break;
	}
}

screenframe
screen_frame(const screen *s)
{
	switch (s->glyphs) {
	case SYS_GLYPHS_ASCII:
		return FRAME_ASCII;
	case SYS_GLYPHS_NONE:
		return FRAME_NONE;
	default:
		return FRAME_GLYPHS;
	}
}

void
put_text(screen *s, const char *text)
{
	wputs(s->out, text);
}
