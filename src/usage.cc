#include "usage.h"

#include <cstring>

#include "platform/file.h"

static const char help[] =
    "usage: quillmtx\n"
    "\n"
    "Merges BBS file listings into one combined listing. It reads quillmtx.cfg\n"
    "in the current directory, one value per line, lines that start with /\n"
    "being comments:\n"
    "  1st line: the combined listing to create (an existing file is replaced)\n"
    "  2nd line: the title shown in the listing's banner\n"
    "  further lines: the listings to append, in order\n"
    "Arguments are ignored, except --help, -h or /? (this text) and\n"
    "--version given alone. The manual: man quillmtx (src/quillmtx.1 in\n"
    "the sources; MANUAL.TXT in the Windows package).\n";

static const char version[] = "Quillomatix v 1.0\n";

bool
usage(int argc, char *argv[], int *status)
{
	const char *text;
	int fd;

	// Only the exact words, alone: a nightly job that passes anything
	// else still gets its merge.
	if (argc != 2)
		return false;
	if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
	    strcmp(argv[1], "/?") == 0)
		text = help;
	else if (strcmp(argv[1], "--version") == 0)
		text = version;
	else
		return false;
	// The same bytes from every build: standard output passes them
	// unchanged, and a failed write or close is the only failure.
	fd = sys_stdout();
	*status = sys_write(fd, text, strlen(text)) == 0 && sys_close(fd) == 0 ? 0 : 1;
	return true;
}
