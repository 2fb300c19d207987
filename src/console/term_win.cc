#include <cstdlib>
#include <io.h>
#include <windows.h>

#include "console/console.h"

tstream *out;

// Screen control goes through the console API to the console itself, so
// it never lands in a redirected standard output.
static HANDLE con = INVALID_HANDLE_VALUE;
static UINT oldcp;

static void
restorecp()
{
	SetConsoleOutputCP(oldcp);
}

void
coninit()
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);

	out = tstdout();
	if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) {
		h = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
		    OPEN_EXISTING, 0, nullptr);
		if (h != INVALID_HANDLE_VALUE && !GetConsoleScreenBufferInfo(h, &info)) {
			CloseHandle(h);
			h = INVALID_HANDLE_VALUE;
		}
	} else if ((oldcp = GetConsoleOutputCP()) != 437 && SetConsoleOutputCP(437)) {
		// The frame's glyphs are code page 437 bytes.
		atexit(restorecp);
	}
	con = h;
}

// The 80 by 25 screen is the top left of the console window.
static bool
window(CONSOLE_SCREEN_BUFFER_INFO *info)
{
	return con != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(con, info);
}

void
clrscr()
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	DWORD n, done;
	COORD home = {0, 0};

	if (!window(&info))
		return;
	n = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
	FillConsoleOutputCharacterA(con, ' ', n, home, &done);
	FillConsoleOutputAttribute(con, info.wAttributes, n, home, &done);
	SetConsoleCursorPosition(con, home);
}

void
gotoxy(int x, int y)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	COORD at;

	if (x < 1 || x > 80 || y < 1 || y > 25 || !window(&info))
		return;
	at.X = static_cast<SHORT>(info.srWindow.Left + x - 1);
	at.Y = static_cast<SHORT>(info.srWindow.Top + y - 1);
	SetConsoleCursorPosition(con, at);
}

void
glyph(int c)
{
	tputc(c, out);
}
