// Holds a file open the way another program does on Windows while it
// runs a command line, and exits with that command's status:
//   holdopen FILE COMMAND-LINE     shared for reading and writing, not for
//                                  deletion (an editor, a download)
//   holdopen -x FILE COMMAND-LINE  shared with nobody (a program that
//                                  writes it and lets none read)
//   holdopen -l FILE COMMAND-LINE  shared, and the whole file locked as a
//                                  reader locks it (LockFileEx, shared)
#include <windows.h>

#include <cstdio>
#include <cstring>

int
main(int argc, char **argv)
{
	STARTUPINFOA si = {};
	PROCESS_INFORMATION pi = {};
	OVERLAPPED whole = {};
	DWORD status = 1, share = FILE_SHARE_READ | FILE_SHARE_WRITE;
	bool lock = false;

	if (argc == 4 && strcmp(argv[1], "-x") == 0)
		share = 0;
	else if (argc == 4 && strcmp(argv[1], "-l") == 0)
		lock = true;
	else if (argc != 3) {
		fprintf(stderr, "usage: holdopen [-x | -l] FILE COMMAND-LINE\n");
		return 2;
	}
	const char *file = argv[argc - 2], *command = argv[argc - 1];
	HANDLE h = CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		fprintf(stderr, "holdopen: cannot open %s\n", file);
		return 2;
	}
	if (lock && LockFileEx(h, 0, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
		fprintf(stderr, "holdopen: cannot lock %s\n", file);
		return 2;
	}
	si.cb = sizeof si;
	if (!CreateProcessA(nullptr, const_cast<char *>(command), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
	        &si, &pi)) {
		fprintf(stderr, "holdopen: cannot run %s\n", command);
		return 2;
	}
	WaitForSingleObject(pi.hProcess, INFINITE);
	GetExitCodeProcess(pi.hProcess, &status);
	CloseHandle(pi.hThread);
	CloseHandle(pi.hProcess);
	CloseHandle(h);
	return static_cast<int>(status);
}
