// rand_s, for names no other program can guess.
#define _CRT_RAND_S
#include "platform/newfile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/shared.h"

// The new file that the console handler removes. The handler runs on a
// thread of its own, so the file changes hands under a lock.
static sys_newfile *armed;
static CRITICAL_SECTION lock;
static INIT_ONCE lockinit = INIT_ONCE_STATIC_INIT;

static BOOL CALLBACK
initlock(PINIT_ONCE, PVOID, PVOID *)
{
	InitializeCriticalSection(&lock);
	return TRUE;
}

static void
arm(sys_newfile *nf)
{
	InitOnceExecuteOnce(&lockinit, initlock, nullptr, nullptr);
	EnterCriticalSection(&lock);
	armed = nf;
	LeaveCriticalSection(&lock);
}

sys_newfile *
sys_newfile_create(const char *path, int *fd)
{
	static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
	size_t n = strlen(path);
	sys_newfile *nf;
	unsigned r;

	if (armed != nullptr) {
		errno = EBUSY;
		return nullptr;
	}
	// A name that ends in a separator or a drive names no file that a
	// new one could replace.
	if ((nf = newfile_alloc(path, "\\/:")) == nullptr)
		return nullptr;
	for (int tries = 0; tries < 100 && nf->fd == -1; tries++) {
		for (size_t i = 1; i <= 6; i++) {
			if (rand_s(&r) != 0)
				r = static_cast<unsigned>(GetTickCount() * 2654435761u + i);
			nf->name[n + i] = digits[r % 36];
		}
		nf->fd = _open(nf->name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
		    _S_IREAD | _S_IWRITE);
		if (nf->fd == -1 && errno != EEXIST)
			break;
	}
	if (nf->fd == -1) {
		int e = errno;
		newfile_free(nf);
		errno = e;
		return nullptr;
	}
	arm(nf);
	*fd = nf->fd;
	return nf;
}

int
sys_newfile_setmeta(int fd, const sys_stat *like)
{
	// The only permission a Windows file has is read-only, which would
	// keep the next run from replacing it; nothing to set.
	(void)fd;
	(void)like;
	return 0;
}

int
sys_newfile_putinplace(sys_newfile *nf, const char *path)
{
	// Fails, and leaves both files, while another program holds the
	// old one open without sharing its deletion.
	if (MoveFileExA(nf->name, path, MOVEFILE_REPLACE_EXISTING) == 0)
		return -1;
	arm(nullptr);
	newfile_free(nf);
	return 0;
}

int
sys_newfile_drop(sys_newfile *nf)
{
	int rc = DeleteFileA(nf->name) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;

	arm(nullptr);
	newfile_free(nf);
	return rc;
}

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed or the
// console is closed; the process ends when it returns FALSE. An open file
// cannot be deleted, so the new file is closed first.
static BOOL WINAPI
onconsole(DWORD event)
{
	(void)event;
	InitOnceExecuteOnce(&lockinit, initlock, nullptr, nullptr);
	EnterCriticalSection(&lock);
	if (armed != nullptr) {
		(void)_close(armed->fd);
		(void)DeleteFileA(armed->name);
		armed = nullptr;
	}
	// Held: the main thread must not go on with a file taken from it.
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
