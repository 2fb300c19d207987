// The process-wide policy for the console's interrupts: Ctrl-C,
// Ctrl-Break or a closed console removes the new file before the program
// ends of it. (What the handler may touch, and why, is at the top of
// win/newfile.cc.)
#include "platform/newfile.h"
#include "platform/win/signals.h"

#include <windows.h>

sys_newfile *armed;
static CRITICAL_SECTION lock;
static INIT_ONCE lockinit = INIT_ONCE_STATIC_INIT;

static BOOL CALLBACK
initlock(PINIT_ONCE, PVOID, PVOID *)
{
	InitializeCriticalSection(&lock);
	return TRUE;
}

void
take()
{
	InitOnceExecuteOnce(&lockinit, initlock, nullptr, nullptr);
	EnterCriticalSection(&lock);
}

void
give()
{
	LeaveCriticalSection(&lock);
}

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed or the
// console is closed; the process ends when it returns FALSE. It closes no
// handle or descriptor: the file, marked for deletion, goes with the last
// of them when the process ends.
static BOOL WINAPI
onconsole(DWORD event)
{
	(void)event;
	take();
	if (armed != nullptr) {
		(void)DeleteFileA(armed->name);
		armed = nullptr;
	}
	// Held: the main thread must not move a file the handler has
	// removed, nor free the name it used; the process ends with the
	// lock held.
	return FALSE;
}

void
sys_catchsignals()
{
	(void)SetConsoleCtrlHandler(onconsole, TRUE);
}

void
sys_signals_elsewhere()
{
	// The console's events come on a thread of their own.
}
