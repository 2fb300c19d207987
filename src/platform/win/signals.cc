// The process-wide policy for the console's interrupts: Ctrl-C,
// Ctrl-Break, a closed console, a log-off or a shutdown removes the new
// file before the program ends of it; while the copy over an old listing
// is held (sys_hold_ending), the event waits for it to end. (What the
// handler may touch, and why, is at the top of win/newfile.cc.)
#include "platform/journal.h"
#include "platform/newfile.h"
#include "platform/win/names.h"
#include "platform/win/signals.h"

#include <windows.h>

// The new file the handler removes; the main thread's holds, nested; an
// event that came while they were held; set, the handler's threads
// waiting for the main thread to end the process. All four under the
// lock.
static sys_newfile *armed;
static int holds;
static bool pending;
static HANDLE never;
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

bool
arm(sys_newfile *nf)
{
	if (armed != nullptr)
		return false;
	armed = nf;
	return true;
}

void
disarm()
{
	armed = nullptr;
}

// Removes the new file, under the lock, before the process ends.
static void
unarm()
{
	if (armed != nullptr) {
		(void)DeleteFileW(winname(armed->name).c_str());
		armed = nullptr;
	}
}

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed, the
// console is closed, or the user logs off or the system shuts down; the
// process ends when it returns FALSE (the system's handler then ends it
// with STATUS_CONTROL_C_EXIT). It closes no handle or descriptor: the
// file, marked for deletion, goes with the last of them when the
// process ends.
static BOOL WINAPI
onconsole(DWORD event)
{
	(void)event;
	take();
	if (holds > 0 && never != nullptr) {
		// The copy over the old listing goes on to its end, where the
		// main thread ends the process (sys_release_ending); this
		// thread only waits. Windows gives a closed console's handler
		// about 5 seconds before it ends the process all the same.
		pending = true;
		give();
		(void)WaitForSingleObject(never, INFINITE);
		return TRUE;
	}
	unarm();
	// Held: the main thread must not move a file the handler has
	// removed, nor free the name it used, nor begin a copy that the
	// process's end would cut; the process ends with the lock held.
	return FALSE;
}

void
sys_catchsignals()
{
	// An event nobody sets, which the handler's threads wait on for
	// the process to end; without it they do not wait at all.
	take();
	if (never == nullptr)
		never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	give();
	(void)SetConsoleCtrlHandler(onconsole, TRUE);
}

void
sys_hold_ending()
{
	take();
	holds++;
	give();
}

void
sys_release_ending()
{
	take();
	if (holds > 0 && --holds == 0 && pending) {
		// As the system's own handler would have ended it, the new
		// file removed first, as the handler removes it.
		unarm();
		ExitProcess(STATUS_CONTROL_C_EXIT);
	}
	give();
}

void
sys_signals_elsewhere()
{
	// The console's events come on a thread of their own.
}
