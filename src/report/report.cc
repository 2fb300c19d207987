#include "report/report.h"

#include <cstring>

#include "platform/file.h"
#include "report/messages.h"

static int errfd = -1;	// standard error; -1 while it is not written

void
report_start()
{
	errfd = sys_stderr();
}

// Whether a name needs its quotes: a blank at either end is invisible.
static bool
blankend(const char *s)
{
	size_t n = strlen(s);

	return n > 0 && (strchr(" \t", s[0]) != nullptr || strchr(" \t", s[n - 1]) != nullptr);
}

std::string
report_text(const char *config, long line, const char *name, const char *reason)
{
	std::string s = "quillmtx: ";

	if (config != nullptr) {
		s += config;
		s += ':';
		s += std::to_string(line);
		s += ": ";
	}
	if (name != nullptr) {
		bool q = blankend(name);
		if (q)
			s += '"';
		s += name;
		if (q)
			s += '"';
		s += ": ";
	}
	s += reason;
	s += '\n';
	return s;
}

static void
put(const std::string &s)
{
	if (errfd == -1)
		return;
	// One write for the line, so that lines from runs sharing a log do
	// not mix. Once it fails it is given up: a person cannot see it,
	// and the run's status is not standard error's to decide.
	if (sys_write(errfd, s.data(), s.size()) != 0)
		errfd = -1;
}

void
report(const char *name, const char *reason)
{
	put(report_text(nullptr, 0, name, reason));
}

void
report_at(const char *config, long line, const char *name, const char *reason)
{
	put(report_text(config, line, name, reason));
}

std::string
report_why(int e)
{
	// A failure the system gave no errno for (a write that moved
	// nothing) has no words of its own.
	if (e == 0)
		return "failed, and the system gave no reason";
	// Windows' runtime calls another program's open "Permission
	// denied", which sends a sysop to the file's rights instead.
	if (e == SYS_EINUSE)
		return WHY_INUSE;
	if (e == SYS_ENOCONSOLE)
		return WHY_NOCONSOLE;
	return strerror(e);
}
