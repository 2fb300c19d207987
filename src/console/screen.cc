#include <new>

#include "console/console.h"
#include "cp437/cp437.h"
#include "platform/term.h"

struct screen {
	writer *out;
	sys_term *term;	// null: no screen control
	bool utf8;	// glyphs are shown as UTF-8
};

screen *
screen_open(writer *out)
{
	screen *s = new (std::nothrow) screen;

	if (s == nullptr)
		return nullptr;
	s->out = out;
	s->term = sys_term_open(wfd(out), &s->utf8);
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

	if (s->utf8)
		wwrite(s->out, b, static_cast<size_t>(cp437_utf8(c, b)));
	else
		wputc(s->out, c);
}

void
put_text(screen *s, const char *text)
{
	wputs(s->out, text);
}
