// Gives a file a second name, as Windows makes hard links (CreateHardLink),
// for the fixtures of a combined listing that cannot be renamed over.
// usage: hardlink NEW EXISTING
#include <windows.h>

#include <cstdio>

int
main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: hardlink NEW EXISTING\n");
		return 2;
	}
	if (CreateHardLinkA(argv[1], argv[2], nullptr) == 0) {
		fprintf(stderr, "hardlink: %s: error %lu\n", argv[1], GetLastError());
		return 1;
	}
	return 0;
}
