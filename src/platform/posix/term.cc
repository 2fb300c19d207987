#include "platform/term.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Screen control is written as control sequences to the terminal that
// shows the text, or, when the text is redirected, to the controlling
// terminal, so that the screen is cleared all the same.
struct sys_term {
	int fd;
	bool owned;	// fd was opened here
};

// The locale's character set, as the environment names it: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty.
static sys_glyphs
localeglyphs()
{
	static const char *const vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
	const char *v;

	for (const char *name : vars) {
		v = getenv(name);
		if (v == nullptr || *v == '\0')
			continue;
		if (strcasestr(v, "utf-8") != nullptr || strcasestr(v, "utf8") != nullptr)
			return SYS_GLYPHS_UTF8;
		if (strcmp(v, "C") == 0 || strcmp(v, "POSIX") == 0)
			return SYS_GLYPHS_ASCII;
		return SYS_GLYPHS_CP437;
	}
	// No locale at all is the C locale, as a fresh system has it.
	return SYS_GLYPHS_ASCII;
}

// A job in the background leaves the terminal alone: a write there would
// stop it (stty tostop) or clear the screen of the job in the foreground.
// A terminal that is not ours to control (-1) has no jobs to disturb.
static bool
foreground(int fd)
{
	pid_t fg = os.tcgetpgrp(fd);

	return fg == -1 || fg == getpgrp();
}

bool
sys_isatty(int fd)
{
	return os.isatty(fd) == 1;
}

sys_term *
sys_term_open(int fd, sys_glyphs *glyphs)
{
	const char *term = getenv("TERM");
	bool dumb = term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0;
	bool tty = sys_isatty(fd);
	int ctl = -1;
	sys_term *t;

	// A file or a pipe gets the bytes themselves, whatever the locale.
	*glyphs = !tty ? SYS_GLYPHS_CP437 : dumb ? SYS_GLYPHS_NONE : localeglyphs();
	if (dumb)
		return nullptr;
	if (tty) {
		// A background job writes its text there all the same, but
		// takes no control, and so draws no frame.
		if (!foreground(fd)) {
			*glyphs = SYS_GLYPHS_NONE;
			return nullptr;
		}
		ctl = fd;
	} else {
		if ((ctl = os.open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC, 0)) == -1)
			return nullptr;
		if (!foreground(ctl)) {
			(void)os.close(ctl);
			return nullptr;
		}
	}
	if ((t = new (std::nothrow) sys_term) == nullptr) {
		if (ctl != fd)
			(void)os.close(ctl);
		return nullptr;
	}
	t->fd = ctl;
	t->owned = ctl != fd;
	return t;
}

void
sys_term_close(sys_term *t)
{
	if (t->owned && t->fd != -1)
		(void)os.close(t->fd);
	delete t;
}

static void
control(sys_term *t, const char *seq)
{
	size_t n = strlen(seq);

	// A terminal that went away only loses the cursor moves.
	if (t->fd != -1 && os.write(t->fd, seq, n) < 0 && t->owned) {
		(void)os.close(t->fd);
		t->fd = -1;
	}
}

void
sys_term_clear(sys_term *t)
{
	control(t, "\033[H\033[2J");
}

void
sys_term_move(sys_term *t, int x, int y)
{
	char seq[32];

	snprintf(seq, sizeof seq, "\033[%d;%dH", y, x);
	control(t, seq);
}
