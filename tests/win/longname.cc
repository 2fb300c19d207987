// The names the platform gives the system's wide calls, for full paths
// about MAX_PATH long (tests/win/longpath.sh runs it under wine). Windows
// takes a full path of MAX_PATH - 1 characters at most in the plain form
// of a name, unless the program opts into long paths, which this one
// does not; wine takes any length, so no run under wine shows a name
// handed over too long. Every name whose full path is MAX_PATH or longer
// must come in the long form, \\?\ and that full path (\\?\UNC\ for a
// share), and any name in that form must be the full path of the name
// given: \\?\ turns off the system's own reading of / and .. in it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win/names.h"

static int bad;

static std::wstring
wide(const std::string &s)
{
	return std::wstring(s.begin(), s.end());
}

static std::wstring
fullpath(const std::wstring &w)
{
	DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
	std::wstring full(n, L'\0');

	if (n == 0 || GetFullPathNameW(w.c_str(), n, &full[0], nullptr) != n - 1)
		return L"";
	full.resize(n - 1);
	return full;
}

// check NAME FULL: winname of NAME (ASCII), whose full path is FULL, as
// above.
static void
check(const std::string &name, const std::wstring &full)
{
	std::wstring plain = wide(name), got = winname(name.c_str()), want;

	if (full.compare(0, 2, L"\\\\") == 0)
		want = L"\\\\?\\UNC\\" + full.substr(2);
	else
		want = L"\\\\?\\" + full;
	if (full.size() >= MAX_PATH ? got == want : got == plain || got == want)
		return;
	bad++;
	fprintf(stderr, "longname: a name of %zu characters, full path %zu: given as %ls\n", name.size(),
	    full.size(), got.c_str());
}

int
main()
{
	wchar_t here[MAX_PATH];
	DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
	int names = 0;

	if (n == 0 || n >= MAX_PATH) {
		fprintf(stderr, "longname: no current folder\n");
		return 1;
	}
	// The test's folder has an ASCII name (a temporary folder's).
	std::string cwd(here, here + n);
	for (size_t len = MAX_PATH - 8; len <= MAX_PATH + 8; len++) {
		// A name in the current folder, by itself and by its full
		// path; one with / and .. in it; one on a share.
		size_t pad = len - cwd.size() - 1 - 4;
		std::string last = std::string(pad, 'f') + ".TXT";
		std::string share = "\\\\server\\share\\" + std::string(len - 15 - 4, 'g') + ".TXT";
		std::string dotted = "x/../" + last;
		check(last, fullpath(wide(last)));
		check(cwd + "\\" + last, fullpath(wide(last)));
		check(dotted, fullpath(wide(dotted)));
		check(share, wide(share));
		names += 4;
	}
	if (bad != 0)
		return 1;
	printf("longname: %d names about MAX_PATH long given in the form Windows takes\n", names);
	return 0;
}
