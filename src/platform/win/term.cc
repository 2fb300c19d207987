#include <cstdlib>
#include <io.h>
#include <new>
#include <windows.h>

#include "platform/term.h"

// Screen control goes through the console API to the console itself, so
// it never lands in a redirected standard output.
struct sys_term {
	HANDLE con;
	bool owned;	// con was opened here
};

// The code page to give back at exit; the console is the process's, not
// the screen's, so this stays here.
static UINT oldcp;

static void
restorecp()
{
	SetConsoleOutputCP(oldcp);
}

bool
sys_isatty(int fd)
{
	return _isatty(fd) != 0;
}

sys_term *
sys_term_open(int fd, sys_glyphs *glyphs)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	bool owned = false;
	sys_term *t;

	// The glyphs are written as code page 437 bytes, to a console set
	// to show them.
	*glyphs = SYS_GLYPHS_CP437;
	if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) {
		h = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
		    OPEN_EXISTING, 0, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			return nullptr;
		if (!GetConsoleScreenBufferInfo(h, &info)) {
			CloseHandle(h);
			return nullptr;
		}
		owned = true;
	} else if ((oldcp = GetConsoleOutputCP()) != 437 && SetConsoleOutputCP(437)) {
		atexit(restorecp);
	}
	if ((t = new (std::nothrow) sys_term) == nullptr) {
		if (owned)
			CloseHandle(h);
		return nullptr;
	}
	t->con = h;
	t->owned = owned;
	return t;
}

void
sys_term_close(sys_term *t)
{
	if (t->owned)
		(void)CloseHandle(t->con);
	delete t;
}

void
sys_term_clear(sys_term *t)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	DWORD n, done;
	COORD home = {0, 0};

	if (!GetConsoleScreenBufferInfo(t->con, &info))
		return;
	n = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
	FillConsoleOutputCharacterA(t->con, ' ', n, home, &done);
	FillConsoleOutputAttribute(t->con, info.wAttributes, n, home, &done);
	SetConsoleCursorPosition(t->con, home);
}

// The 80 by 25 screen is the top left of the console window.
void
sys_term_move(sys_term *t, int x, int y)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	COORD at;

	if (!GetConsoleScreenBufferInfo(t->con, &info))
		return;
	at.X = static_cast<SHORT>(info.srWindow.Left + x - 1);
	at.Y = static_cast<SHORT>(info.srWindow.Top + y - 1);
	SetConsoleCursorPosition(t->con, at);
}
