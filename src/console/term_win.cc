#include <cstdlib>
#include <io.h>
#include <new>
#include <windows.h>

#include "console/console.h"

// Screen control goes through the console API to the console itself, so
// it never lands in a redirected standard output.
struct screen {
	writer *out;
	HANDLE con = INVALID_HANDLE_VALUE;
	bool owned = false;	// con was opened here
};

// The code page to give back at exit; the console is the process's, not
// the screen's, so this stays here.
static UINT oldcp;

static void
restorecp()
{
	SetConsoleOutputCP(oldcp);
}

screen *
screen_open(writer *out)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
	screen *s = new (std::nothrow) screen;

	if (s == nullptr)
		return nullptr;
	s->out = out;
	if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) {
		h = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
		    OPEN_EXISTING, 0, nullptr);
		if (h != INVALID_HANDLE_VALUE && !GetConsoleScreenBufferInfo(h, &info)) {
			CloseHandle(h);
			h = INVALID_HANDLE_VALUE;
		}
		s->owned = h != INVALID_HANDLE_VALUE;
	} else if ((oldcp = GetConsoleOutputCP()) != 437 && SetConsoleOutputCP(437)) {
		// The frame's glyphs are code page 437 bytes.
		atexit(restorecp);
	}
	s->con = h;
	return s;
}

void
screen_close(screen *s)
{
	if (s->owned)
		(void)CloseHandle(s->con);
	delete s;
}

// The 80 by 25 screen is the top left of the console window.
static bool
window(screen *s, CONSOLE_SCREEN_BUFFER_INFO *info)
{
	return s->con != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(s->con, info);
}

void
clear_screen(screen *s)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	DWORD n, done;
	COORD home = {0, 0};
	HANDLE con = s->con;

	if (!window(s, &info))
		return;
	n = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
	FillConsoleOutputCharacterA(con, ' ', n, home, &done);
	FillConsoleOutputAttribute(con, info.wAttributes, n, home, &done);
	SetConsoleCursorPosition(con, home);
}

void
move_cursor(screen *s, int x, int y)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	COORD at;

	if (x < 1 || x > 80 || y < 1 || y > 25 || !window(s, &info))
		return;
	at.X = static_cast<SHORT>(info.srWindow.Left + x - 1);
	at.Y = static_cast<SHORT>(info.srWindow.Top + y - 1);
	SetConsoleCursorPosition(s->con, at);
}

void
put_glyph(screen *s, int c)
{
	wputc(s->out, c);
}

void
put_text(screen *s, const char *text)
{
	wputs(s->out, text);
}
