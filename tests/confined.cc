// confined [--how] [--wine] [-w DIR]... DIR PROGRAM [ARG]...: runs PROGRAM
// in DIR, where it can write nowhere else but in the DIRs given with -w
// (and with --wine in wine's prefix and server directory), for the tests
// written as scripts; with --how it first says on standard error how it
// was confined (confine.h). Exits 126 when it cannot confine the program,
// 127 when it cannot run it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "confine.h"

int
main(int argc, char *argv[])
{
	std::vector<std::string> writable;
	bool say = false;
	int i = 1;

	for (;; i++) {
		if (i < argc && strcmp(argv[i], "--how") == 0)
			say = true;
		else if (i + 1 < argc && strcmp(argv[i], "-w") == 0)
			writable.push_back(argv[++i]);
		else if (i < argc && strcmp(argv[i], "--wine") == 0)
			for (const auto &d : winedirs())
				writable.push_back(d);
		else
			break;
	}
	if (argc - i < 2) {
		fprintf(stderr, "usage: confined [--how] [--wine] [-w DIR]... DIR PROGRAM [ARG]...\n");
		return 2;
	}
	writable.push_back(argv[i]);
	std::string why = confine(argv[i], writable);
	if (!why.empty()) {
		fprintf(stderr, "confined: %s\n", why.c_str());
		return 126;
	}
	if (say)
		fprintf(stderr, "confined by %s\n", confinedhow());
	execvp(argv[i + 1], argv + i + 1);
	fprintf(stderr, "confined: %s: %s\n", argv[i + 1], strerror(errno));
	return 127;
}
