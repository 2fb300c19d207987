#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console/console.h"

tstream *out;

static bool ctlout;	// screen control goes to standard output
static int ctlfd = -1;	// else to this terminal, if any
static bool utf8;	// glyphs are shown as UTF-8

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

void
coninit()
{
	const char *term = getenv("TERM");
	bool dumb = term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0;

	out = tstdout();
	if (isatty(1)) {
		ctlout = !dumb && foreground(1);
		utf8 = localeutf8();
	} else if (!dumb) {
		ctlfd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
		if (ctlfd != -1 && !foreground(ctlfd)) {
			(void)close(ctlfd);
			ctlfd = -1;
		}
	}
}

static void
control(const char *seq)
{
	size_t n = strlen(seq);

	if (ctlout)
		twrite(out, seq, n);
	else if (ctlfd != -1 && write(ctlfd, seq, n) < 0) {
		// A terminal that went away only loses the cursor moves.
		close(ctlfd);
		ctlfd = -1;
	}
}

void
clrscr()
{
	control("\033[H\033[2J");
}

void
gotoxy(int x, int y)
{
	char seq[32];

	if (x < 1 || x > 80 || y < 1 || y > 25)
		return;
	snprintf(seq, sizeof seq, "\033[%d;%dH", y, x);
	control(seq);
}

void
glyph(int c)
{
	char b[4];

	if (utf8)
		twrite(out, b, static_cast<size_t>(cp437utf8(c, b)));
	else
		tputc(c, out);
}
