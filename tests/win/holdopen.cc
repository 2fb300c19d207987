// Holds a file open the way an editor or a download in progress does on
// Windows (shared for reading and writing, not for deletion), runs a
// command line while it does, and exits with that command's status.
// usage: holdopen FILE COMMAND-LINE
#include <windows.h>

#include <cstdio>

int
main(int argc, char **argv)
{
	STARTUPINFOA si = {};
	PROCESS_INFORMATION pi = {};
	DWORD status = 1;

	if (argc != 3) {
		fprintf(stderr, "usage: holdopen FILE COMMAND-LINE\n");
		return 2;
	}
	HANDLE h = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
	    OPEN_EXISTING, 0, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		fprintf(stderr, "holdopen: cannot open %s\n", argv[1]);
		return 2;
	}
	si.cb = sizeof si;
	if (!CreateProcessA(nullptr, argv[2], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
		fprintf(stderr, "holdopen: cannot run %s\n", argv[2]);
		return 2;
	}
	WaitForSingleObject(pi.hProcess, INFINITE);
	GetExitCodeProcess(pi.hProcess, &status);
	CloseHandle(pi.hThread);
	CloseHandle(pi.hProcess);
	CloseHandle(h);
	return static_cast<int>(status);
}
