// Sets and shows a file's attributes as Windows keeps them, for the tests
// of the combined listing's attributes under wine:
//   attrs FILE          prints them: h s r i a for hidden, system,
//                       read-only, not indexed, archive, each or a dash
//   attrs FILE LETTERS  sets exactly those (a subset of "hsria")
#include <windows.h>

#include <cstdio>
#include <cstring>

static const struct {
	char letter;
	DWORD bit;
} marks[] = {
	{'h', FILE_ATTRIBUTE_HIDDEN}, {'s', FILE_ATTRIBUTE_SYSTEM}, {'r', FILE_ATTRIBUTE_READONLY},
	{'i', FILE_ATTRIBUTE_NOT_CONTENT_INDEXED}, {'a', FILE_ATTRIBUTE_ARCHIVE},
};

int
main(int argc, char **argv)
{
	DWORD a = 0;

	if (argc == 3) {
		for (const char *p = argv[2]; *p != '\0'; p++)
			for (const auto &m : marks)
				if (m.letter == *p)
					a |= m.bit;
		if (SetFileAttributesA(argv[1], a != 0 ? a : FILE_ATTRIBUTE_NORMAL) == 0) {
			fprintf(stderr, "attrs: %s: error %lu\n", argv[1], GetLastError());
			return 1;
		}
		return 0;
	}
	if (argc != 2) {
		fprintf(stderr, "usage: attrs FILE [LETTERS]\n");
		return 2;
	}
	if ((a = GetFileAttributesA(argv[1])) == INVALID_FILE_ATTRIBUTES) {
		fprintf(stderr, "attrs: %s: error %lu\n", argv[1], GetLastError());
		return 1;
	}
	for (const auto &m : marks)
		putchar((a & m.bit) != 0 ? m.letter : '-');
	putchar('\n');
	return 0;
}
