// The Windows platform's calls for the journal of a copy over an old
// listing (platform/journal.h), its lock, its words for a file another
// program holds, the new file's reading descriptor, and the events that
// wait for a held section. Run under wine by journal.sh: `files` in a
// directory holding the files it names, `hold` and `holdcheck` in a
// console. The status is the number of checks that fail.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/journal.h"
#include "platform/newfile.h"
#include "platform/win/winerr.h"

namespace {

// Wine differs from Windows in two ways checked here: it follows a
// symbolic link that FILE_FLAG_OPEN_REPARSE_POINT asks it to open as
// itself, and it keeps no handle from the bytes another handle has
// locked (Windows fails such reads and writes with a lock violation).
bool
underwine()
{
	return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

int bad;

void
check(bool ok, const char *what)
{
	if (!ok) {
		printf("journal: %s (errno %d, system error %lu)\n", what, errno, GetLastError());
		bad++;
	}
}

// ReOpenFile as the system gives it, or failing, for the name's way in
// sys_reopenr: the program's import of it is this pointer.
bool noreopen;

HANDLE WINAPI
fakereopen(HANDLE h, DWORD access, DWORD share, DWORD flags)
{
	using fn = HANDLE(WINAPI *)(HANDLE, DWORD, DWORD, DWORD);
	static fn real = reinterpret_cast<fn>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ReOpenFile")));

	if (noreopen || real == nullptr) {
		SetLastError(ERROR_INVALID_PARAMETER);
		return INVALID_HANDLE_VALUE;
	}
	return real(h, access, share, flags);
}

std::string
slurp(const char *path)
{
	std::string s;
	char buf[4096];
	size_t n;
	FILE *f = fopen(path, "rb");

	if (f == nullptr)
		return "(none)";
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	fclose(f);
	return s;
}

bool
exists(const char *path)
{
	return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int64_t
sizeof_fd(int fd)
{
	sys_stat st;

	return sys_statfd(fd, &st) ? static_cast<int64_t>(st.size) : -1;
}

void
journalfile()
{
	sys_stat st;
	int fd, rd;

	fd = sys_journal_create("J.TMP");
	check(fd != -1, "a journal cannot be made");
	errno = 0;
	check(sys_journal_create("J.TMP") == -1 && errno == EEXIST, "a second journal of one name is made");
	// A link to no file: made over, the link would make its target.
	errno = 0;
	check(sys_journal_create("dangling") == -1 && errno == EEXIST && !exists("nowhere"),
	    "a journal is made through a link");
	check(sys_pwrite(fd, "abc", 3, 0) == 0, "a journal cannot be written");
	check(sys_close(fd) == 0, "a journal cannot be closed");
	rd = sys_journal_open("J.TMP", &st);
	check(rd != -1 && sys_journal_ours(st), "the run's own journal is not its own");
	if (rd != -1)
		(void)sys_close(rd);

	struct {
		const char *name, *what;
	} foreign[] = {
		{"linked", "a journal of two names is the run's"},
		{"theirs", "another user's file is the run's"},
		{"slink", "a link to the run's file is the run's"},
	};
	for (const auto &f : foreign) {
		if (underwine() && strcmp(f.name, "slink") == 0)
			continue;
		rd = sys_journal_open(f.name, &st);
		check(rd == -1 || !sys_journal_ours(st), f.what);
		if (rd != -1)
			(void)sys_close(rd);
	}
	errno = 0;
	check(sys_journal_open("absent", &st) == -1 && errno == ENOENT, "no file is not ENOENT");

	check(sys_remove("J.TMP") == 0 && !exists("J.TMP"), "a journal cannot be removed");
	check(sys_remove("J.TMP") == 0, "a journal not there is not removed");

	std::vector<std::string> dirs = sys_tmpfolders();
	check(!dirs.empty(), "no folder for a journal");
	if (!dirs.empty()) {
		DWORD a = GetFileAttributesA(dirs[0].c_str());
		check(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0,
		    "the temporary folder is no folder's name");
		check(sys_statpath("data", &st) && sys_lasting(dirs[0].c_str(), st),
		    "the temporary folder does not last");
	}
}

void
positioned()
{
	char buf[16] = {};
	int fd = sys_openw("data");

	check(fd != -1 && sys_setsize(fd, 0) == 0, "data cannot be opened and emptied");
	// The descriptor's own writes go on where they were.
	check(sys_write(fd, "xy", 2) == 0 && sys_pwrite(fd, "AB", 2, 100) == 0 && sys_write(fd, "z", 1) == 0,
	    "data cannot be written");
	int r = sys_reopenr(fd, "data");
	check(r != -1, "data cannot be opened again for reading");
	check(sys_pread(r, buf, 3, 0) == 3 && memcmp(buf, "xyz", 3) == 0, "pwrite moved the position");
	check(sys_pread(r, buf, 8, 100) == 2 && memcmp(buf, "AB", 2) == 0, "pread at 100 is not AB");
	check(sys_pread(r, buf, 8, 102) == 0, "pread at the end is not 0");
	// Past 4 GiB, where the offset's high half counts.
	const int64_t past = (int64_t{5} << 30) + 7;
	check(sys_pwrite(fd, "far", 3, past) == 0, "data cannot be written past 4 GiB");
	check(sys_pread(r, buf, 8, past - 1) == 4 && memcmp(buf, "\0far", 4) == 0, "pread past 4 GiB is not what was written");
	check(sizeof_fd(fd) == past + 3, "data past 4 GiB is not as long as written");

	// Cut, then grown with zeros.
	check(sys_setsize(fd, 4) == 0 && sizeof_fd(fd) == 4, "data is not cut to 4 bytes");
	check(sys_setsize(fd, 8) == 0 && sizeof_fd(fd) == 8, "data is not grown to 8 bytes");
	memset(buf, 'q', sizeof buf);
	check(sys_pread(r, buf, 16, 0) == 8 && memcmp(buf, "xyz\0\0\0\0\0", 8) == 0, "data is not cut, then zeros");

	// Room: promised or not, never a change of length.
	errno = 0;
	int rc = sys_reserve(fd, 1 << 20);
	check(rc == 0 || errno == EOPNOTSUPP, "room for data is refused");
	check(sys_reserve(fd, 2) == 0, "room below the length is refused");
	check(sizeof_fd(fd) == 8, "room changed the length");
	(void)sys_close(r);

	// The name's way, when the handle cannot be opened anew: a name that
	// has come to name another file is told.
	noreopen = true;
	r = sys_reopenr(fd, "data");
	check(r != -1, "data cannot be opened again by its name");
	if (r != -1)
		(void)sys_close(r);
	check(MoveFileExA("data", "data.old", 0) != 0, "data cannot be moved aside");
	HANDLE other = CreateFileA("data", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
	(void)CloseHandle(other);
	errno = 0;
	r = sys_reopenr(fd, "data");
	check(r == -1 && errno == ESTALE, "another file under the name is taken for the one open");
	if (r != -1)
		(void)sys_close(r);
	noreopen = false;
	(void)sys_close(fd);
}

void
locks()
{
	int a = sys_openw("lockme"), b = sys_openw("lockme");
	DWORD t;

	check(a != -1 && b != -1, "lockme cannot be opened twice");
	check(sys_lock(a, 0) == 0, "a lock is not had");
	t = GetTickCount();
	errno = 0;
	check(sys_lock(b, 1) == -1 && errno == EWOULDBLOCK, "two runs hold one lock");
	check(GetTickCount() - t >= 900, "the lock was not waited for");
	(void)sys_close(a);
	check(sys_lock(b, 0) == 0, "a lock given back is not had");
	(void)sys_close(b);

	// A reader's lock, shared, over all of the file: another program's,
	// which the run waits for as for another run's.
	HANDLE r = CreateFileA("lockme", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    nullptr, OPEN_EXISTING, 0, nullptr);
	OVERLAPPED all{};
	check(LockFileEx(r, 0, 0, MAXDWORD, MAXDWORD, &all) != 0, "a reader's lock is not had");
	b = sys_openw("lockme");
	errno = 0;
	check(sys_lock(b, 0) == -1 && errno == EWOULDBLOCK, "a reader's lock is taken over");
	(void)sys_close(b);
	(void)CloseHandle(r);
}

void
inuse()
{
	sys_stat st;
	char buf[4];

	// Held open without sharing, as a door holds a listing it writes.
	HANDLE h = CreateFileA("busy", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
	check(h != INVALID_HANDLE_VALUE, "busy cannot be held");
	errno = 0;
	check(sys_openr("busy", &st) == -1 && errno == SYS_EINUSE, "a listing held open is not in use");
	errno = 0;
	check(sys_openw("busy") == -1 && errno == SYS_EINUSE, "a combined listing held open is not in use");
	(void)CloseHandle(h);

	// The runtime's own calls say EACCES for both violations; the
	// system's error is still there to be read.
	errno = EACCES;
	SetLastError(ERROR_LOCK_VIOLATION);
	fixinuse();
	check(errno == SYS_EINUSE, "a lock violation is not in use");
	errno = EACCES;
	SetLastError(ERROR_ACCESS_DENIED);
	fixinuse();
	check(errno == EACCES, "a file the run may not write is in use");
	seterrno(ERROR_SHARING_VIOLATION);
	check(errno == SYS_EINUSE, "a sharing violation is not in use");
	seterrno(ERROR_LOCK_VIOLATION);
	check(errno == SYS_EINUSE, "a lock violation is not in use");
	if (underwine())
		return;
	// A part locked by another program: reads and writes there fail.
	h = CreateFileA("busy", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	OVERLAPPED head{};
	check(LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 100, 0, &head) != 0, "busy cannot be locked");
	int fd = sys_openw("busy");
	errno = 0;
	check(fd != -1 && sys_write(fd, "x", 1) == -1 && errno == SYS_EINUSE, "a write on a locked part is not in use");
	if (fd != -1)
		(void)sys_close(fd);
	fd = sys_openr("busy", &st);
	errno = 0;
	check(fd != -1 && sys_read(fd, buf, 1) == -1 && errno == SYS_EINUSE, "a read of a locked part is not in use");
	if (fd != -1)
		(void)sys_close(fd);
	(void)CloseHandle(h);
}

void
readfd()
{
	char buf[16] = {};
	int fd;
	sys_newfile *nf = sys_newfile_create("OUT.TXT", nullptr, &fd, nullptr, true);

	check(nf != nullptr, "no new file");
	if (nf == nullptr)
		return;
	check(sys_write(fd, "today\r\n", 7) == 0 && sys_close(fd) == 0, "the new file cannot be written");
	int r = sys_newfile_readfd(nf);
	check(r != -1 && sys_read(r, buf, sizeof buf) == 7 && memcmp(buf, "today\r\n", 7) == 0,
	    "the new file is not read from its start");
	check(sys_newfile_readfd(nf) == r && sys_read(r, buf, sizeof buf) == 7, "a second call does not read from the start");
	check(sys_newfile_drop(nf) == 0, "the new file cannot be dropped");
	WIN32_FIND_DATAA fdata;
	HANDLE fh = FindFirstFileA("OUT.TXT.*", &fdata);
	check(fh == INVALID_HANDLE_VALUE, "the new file is left");
	if (fh != INVALID_HANDLE_VALUE)
		(void)FindClose(fh);
	// Closed with nf: the runtime's descriptor is free again.
	check(_get_osfhandle(r) == -1, "the reading descriptor is left open");
}

// In a console: Ctrl-C while the ending is held twice waits for both
// releases, then ends the process as an unhandled Ctrl-C would, its new
// file removed. What it lived to see goes to held.txt.
HANDLE arrived;

BOOL WINAPI
seen(DWORD)
{
	(void)SetEvent(arrived);
	return FALSE;	// on to the program's own handler
}

void
mark(const char *s)
{
	FILE *f = fopen("held.txt", "ab");

	if (f != nullptr) {
		fputs(s, f);
		fclose(f);
	}
}

int
hold()
{
	int fd;

	arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	sys_catchsignals();
	// Called before the program's handler, which a later one precedes.
	(void)SetConsoleCtrlHandler(seen, TRUE);
	if (sys_newfile_create("OUT.TXT", nullptr, &fd, nullptr, true) == nullptr)
		return 100;
	sys_hold_ending();
	sys_hold_ending();
	if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0 || WaitForSingleObject(arrived, 10000) != WAIT_OBJECT_0)
		return 101;
	// The program's handler runs next, on the same thread.
	Sleep(500);
	mark("1");
	sys_release_ending();
	Sleep(300);
	mark("2");
	sys_release_ending();
	Sleep(300);
	mark("3");
	return 0;
}

BOOL WINAPI
ignore(DWORD)
{
	return TRUE;
}

int
holdcheck(const char *self)
{
	STARTUPINFOA si{};
	PROCESS_INFORMATION pi{};
	DWORD status = 0;
	char cmd[MAX_PATH + 16];

	(void)SetConsoleCtrlHandler(ignore, TRUE);
	(void)DeleteFileA("held.txt");
	snprintf(cmd, sizeof cmd, "\"%s\" hold", self);
	si.cb = sizeof si;
	if (!CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
		printf("journal: cannot run %s\n", cmd);
		return 1;
	}
	if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
		printf("journal: the held run did not end\n");
		(void)TerminateProcess(pi.hProcess, 1);
		return 1;
	}
	(void)GetExitCodeProcess(pi.hProcess, &status);
	check(status == STATUS_CONTROL_C_EXIT, "a held Ctrl-C does not end the run as an unhandled one");
	std::string s = slurp("held.txt");
	check(s == "12", ("a held Ctrl-C ended the run after \"" + s + "\", not at the last release").c_str());
	WIN32_FIND_DATAA fdata;
	HANDLE fh = FindFirstFileA("OUT.TXT.*", &fdata);
	check(fh == INVALID_HANDLE_VALUE, "a held Ctrl-C left the new file");
	if (fh != INVALID_HANDLE_VALUE)
		(void)FindClose(fh);
	if (bad == 0)
		printf("journal: a held Ctrl-C waited for the last release, then ended the run (0x%lx)\n", status);
	return bad;
}

}

// The program's import of ReOpenFile, which the linker takes from here
// before kernel32's.
extern "C" {
HANDLE(WINAPI *__imp_ReOpenFile)(HANDLE, DWORD, DWORD, DWORD) = fakereopen;
}

int
main(int argc, char **argv)
{
	if (argc == 2 && strcmp(argv[1], "hold") == 0)
		return hold();
	if (argc == 2 && strcmp(argv[1], "holdcheck") == 0)
		return holdcheck(argv[0]);
	journalfile();
	positioned();
	locks();
	inuse();
	readfd();
	if (bad == 0)
		printf("journal: the journal's calls, the lock, a file in use and the new file's reading as expected\n");
	return bad;
}
