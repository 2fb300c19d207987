// The identities that the Windows platform gives files, for the run to
// tell when a listing is the combined listing under another name: case,
// a trailing dot or space, a ".\" in front, and the names every directory
// has for a device. Run under wine in a directory holding OUT.TXT and
// OUT2.TXT (see identity.sh); the status is the number of cases that fail.
#include <cstdio>

#include "platform/file.h"

namespace {

struct pair {
	const char *a, *b;
	bool same;
};

const pair cases[] = {
	{"OUT2.TXT", "out2.txt", true},
	{"OUT.TXT.", "OUT.TXT", true},
	{"OUT.TXT ", "out.txt", true},
	{".\\OUT.TXT", "OUT.TXT", true},
	{"OUT.TXT", "OUT2.TXT", false},
	{"NUL", "nul.txt", true},
	{"NUL", "Nul.", true},
	{"NUL", "OUT.TXT", false},
	{"NUL", "CON", false},
};

}

int
main()
{
	int bad = 0;
	sys_stat a, b, c;

	for (const pair &p : cases) {
		if (!sys_statpath(p.a, &a) || !sys_statpath(p.b, &b)) {
			printf("identity: %s or %s cannot be looked at\n", p.a, p.b);
			bad++;
		} else if (sys_samefile(a, b) != p.same) {
			printf("identity: %s and %s are %s\n", p.a, p.b, p.same ? "two files" : "one file");
			bad++;
		}
	}
	// A listing is looked at through its descriptor, the output by its
	// path: the two must agree on a regular file.
	int fd = sys_openr("out2.txt", &c);
	if (fd == -1 || !sys_statpath("OUT2.TXT", &a) || !sys_samefile(a, c) || !c.regular) {
		printf("identity: out2.txt opened is not OUT2.TXT looked at\n");
		bad++;
	}
	if (fd != -1)
		(void)sys_close(fd);
	if (!sys_statpath("NUL", &a) || a.regular) {
		printf("identity: NUL is not a device\n");
		bad++;
	}
	if (bad == 0)
		printf("identity: %zu pairs and two opens as expected\n", sizeof cases / sizeof cases[0]);
	return bad;
}
