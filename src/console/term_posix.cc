#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/console.h"

struct screen {
	writer *out;
	bool ctlout = false;	// screen control goes to standard output
	int ctlfd = -1;		// else to this terminal, if any
	bool utf8 = false;	// glyphs are shown as UTF-8
};

// The locale's character set, as the environment names it.
static bool
localeutf8()
{
	static const char *const vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
	const char *v;

	for (const char *name : vars) {
		v = getenv(name);
		if (v != nullptr && *v != '\0')
			return strcasestr(v, "utf-8") != nullptr || strcasestr(v, "utf8") != nullptr;
	}
	return false;
}

// A job in the background leaves the terminal alone: a write there would
// stop it (stty tostop) or clear the screen of the job in the foreground.
// A terminal that is not ours to control (-1) has no jobs to disturb.
static bool
foreground(int fd)
{
	pid_t fg = tcgetpgrp(fd);

	return fg == -1 || fg == getpgrp();
}

screen *
screen_open(writer *out)
{
	const char *term = getenv("TERM");
	bool dumb = term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0;
	screen *s = new (std::nothrow) screen;

	if (s == nullptr)
		return nullptr;
	s->out = out;
	if (isatty(1)) {
		s->ctlout = !dumb && foreground(1);
		s->utf8 = localeutf8();
	} else if (!dumb) {
		s->ctlfd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
		if (s->ctlfd != -1 && !foreground(s->ctlfd)) {
			(void)close(s->ctlfd);
			s->ctlfd = -1;
		}
	}
	return s;
}

void
screen_close(screen *s)
{
	if (s->ctlfd != -1)
		(void)close(s->ctlfd);
	delete s;
}

static void
control(screen *s, const char *seq)
{
	size_t n = strlen(seq);

	if (s->ctlout)
		wwrite(s->out, seq, n);
	else if (s->ctlfd != -1 && write(s->ctlfd, seq, n) < 0) {
		// A terminal that went away only loses the cursor moves.
		(void)close(s->ctlfd);
		s->ctlfd = -1;
	}
}

void
clear_screen(screen *s)
{
	control(s, "\033[H\033[2J");
}

void
move_cursor(screen *s, int x, int y)
{
	char seq[32];

	if (x < 1 || x > 80 || y < 1 || y > 25)
		return;
	snprintf(seq, sizeof seq, "\033[%d;%dH", y, x);
	control(s, seq);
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
