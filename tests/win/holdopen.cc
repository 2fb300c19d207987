// Holds a file open the way another program does on Windows while it
// runs a command line, and exits with that command's status:
//   holdopen FILE COMMAND-LINE     shared for reading and writing, not for
//                                  deletion (an editor, a download)
//   holdopen -x FILE COMMAND-LINE  shared with nobody (a program that
//                                  writes it and lets none read)
//   holdopen -l FILE COMMAND-LINE  shared, and the whole file locked as a
//                                  reader locks it (LockFileEx, shared)
//   holdopen -r FILE COMMAND-LINE  shared for reading alone (a viewer that
//                                  lets others read but not write)
//   holdopen -m FILE COMMAND-LINE  shared for reading and writing, and
//                                  mapped for reading (a viewer that maps
//                                  the file rather than read it)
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
	bool lock = false, map = false;
	const char *how = argc == 4 ? argv[1] : "";

	if (strcmp(how, "-x") == 0)
		share = 0;
	else if (strcmp(how, "-l") == 0)
		lock = true;
	else if (strcmp(how, "-r") == 0)
		share = FILE_SHARE_READ;
	else if (strcmp(how, "-m") == 0)
		map = true;
	else if (argc != 3) {
		fprintf(stderr, "usage: holdopen [-x | -l | -r | -m] FILE COMMAND-LINE\n");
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
	HANDLE mapping = nullptr;
	const void *view = nullptr;
	if (map && ((mapping = CreateFileMappingA(h, nullptr, PAGE_READONLY, 0, 0, nullptr)) == nullptr ||
	               (view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) == nullptr)) {
		fprintf(stderr, "holdopen: cannot map %s\n", file);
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
	if (view != nullptr)
		(void)UnmapViewOfFile(view);
	if (mapping != nullptr)
		(void)CloseHandle(mapping);
	CloseHandle(h);
	return static_cast<int>(status);
}
