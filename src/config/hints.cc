#include "config/hints.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/file.h"
#include "report/messages.h"
#include "report/report.h"

std::string
oddname(const std::string &name, bool dospaths)
{
	std::string odd;
	auto add = [&odd](const char *what) {
		if (!odd.empty())
			odd += "; ";
		odd += what;
	};
	char first, last;

	if (name.empty())
		return odd;
	first = name.front();
	last = name.back();
	if (first == ' ' || first == '\t')
		add(first == ' ' ? ODD_LEADSPACE : ODD_LEADTAB);
	if (last == ' ' || last == '\t')
		add(last == ' ' ? ODD_TRAILSPACE : ODD_TRAILTAB);
	// C:\BBS\FILES.BBS names one file in the current directory here.
	if (!dospaths && (name.find('\\') != std::string::npos ||
	    (name.size() >= 2 && name[1] == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))))
		add(ODD_WINPATH);
	return odd;
}

// The folder part of a name, without its last separator; empty for a
// name in the current directory.
static std::string
folder(const std::string &name)
{
	size_t sep = name.find_last_of(sys_dospaths() ? "/\\" : "/");

	if (sep == std::string::npos || sep == 0)
		return std::string();
	return name.substr(0, sep);
}

// What it would take to find a file that is not there: the folder that
// is missing, or the name in the case that exists. Empty when neither.
static std::string
missing(const std::string &name, cfgkind kind)
{
	std::string dir = folder(name), found;
	sys_stat st;
	char *other;

	if ((other = sys_othercase(name.c_str())) != nullptr) {
		found = msgformat(WHY_OTHERCASE, other);
		free(other);
		return found;
	}
	if (!dir.empty() && !sys_statpath(dir.c_str(), &st))
		return msgformat(WHY_NOFOLDER, dir.c_str());
	// A listing is looked for under both readings of its name; the
	// combined listing is made under the first alone.
	if (kind == cfgkind::listing && sys_tworeadings(name.c_str()))
		return WHY_READINGS;
	return found;
}

std::string
whyopen(const cfgline &l, int e)
{
	const std::string &name = l.text;
	sys_stat st;
	std::string why, odd, more;

	if (name.empty())
		return l.kind == cfgkind::output ? WHY_EMPTYOUTPUT : WHY_EMPTY;
	// A second look, on failure only: the attempt itself tells a
	// directory from a FIFO on no system. A FIFO or a device as the
	// combined listing is written, so the system's reason is the one.
	if (sys_statpath(name.c_str(), &st) && !st.regular && (st.dir || l.kind != cfgkind::output))
		why = st.dir ? WHY_DIR : WHY_NOTREGULAR;
	else {
		why = report_why(e);
	}
	// What looks wrong says more than what is missing because of it.
	if (!(odd = oddname(name, sys_dospaths())).empty())
		why += " (" + odd + ")";
	else if (e == ENOENT && !(more = missing(name, l.kind)).empty())
		why += " (" + more + ")";
	return why;
}

std::string
whycfg(int e)
{
	sys_stat st;
	std::string why;
	char *cwd;

	if (sys_statpath(cfgname, &st) && !st.regular)
		return st.dir ? WHY_DIR : WHY_NOTREGULAR;
	why = report_why(e);
	if (e == ENOENT) {
		// Run from the wrong folder, the folder is what to see.
		if ((cwd = sys_cwd()) != nullptr) {
			why += msgformat(WHY_INCWDNAMED, cwd);
			free(cwd);
		} else
			why += WHY_INCWD;
		if (sys_statpath("QUILLMTX.CFG", &st))
			why += msgformat(WHY_CFGCASE, "QUILLMTX.CFG");
	}
	return why;
}

// A comment that reads as an absolute path: one / in front, then a path
// with a letter or digit in it, a folder or an extension (another / or
// a dot), and no blanks. Rulers, banners and words of comment lines
// (/-----, //, / Area 1, /disabled) are none.
static bool
pathlike(const std::string &s)
{
	bool alnum = false, path = false;

	if (s.size() < 2 || s[1] == '/')
		return false;
	for (size_t i = 1; i < s.size(); i++) {
		char c = s[i];
		if (c == ' ' || c == '\t')
			return false;
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
			alnum = true;
		if (c == '/' || c == '.')
			path = true;
	}
	return alnum && path;
}

std::string
hint(const cfgline &l)
{
	sys_stat st;

	switch (l.kind) {
	case cfgkind::comment:
		if (l.text.size() > 1 && sys_statpath(l.text.c_str(), &st) && st.regular)
			return HINT_COMMENTFILE;
		if (pathlike(l.text))
			return HINT_COMMENTPATH;
		return std::string();
	case cfgkind::title:
		if (l.text.empty())
			return HINT_EMPTYTITLE;
		if (sys_statpath(l.text.c_str(), &st) && st.regular)
			return HINT_TITLEFILE;
		return std::string();
	default:
		return std::string();
	}
}
