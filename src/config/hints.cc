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

// Whether the title holds letters beyond ASCII saved as UTF-8: bytes
// the banner shows one glyph of code page 437 each. A title saved in
// code page 437 (or another single-byte page) is no valid UTF-8 but by
// chance, so it is left alone.
static bool
utf8letters(const std::string &s)
{
	bool any = false;

	for (size_t i = 0; i < s.size();) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		size_t n = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 4;
		if (n == 4 || c == 0xc0 || c == 0xc1 || i + n >= s.size())
			return false;
		for (size_t k = 1; k <= n; k++)
			if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
				return false;
		any = any || n > 0;
		i += n + 1;
	}
	return any;
}

bool
titlelike(const std::string &name)
{
	size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");

	// A path is meant as one, blanks and all.
	if (first == std::string::npos || name.find_first_of(sys_dospaths() ? "/\\" : "/") != std::string::npos)
		return false;
	// A blank between words, and no extension.
	return name.find_first_of(" \t", first) < last && name.find('.') == std::string::npos;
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
	case cfgkind::output:
		// The comment sign of most other configurations, which
		// here makes the first line the combined listing's name.
		if (!l.text.empty() && l.text[0] == '#')
			return HINT_HASHCOMMENT;
		return std::string();
	case cfgkind::title:
		if (l.text.empty())
			return HINT_EMPTYTITLE;
		if (sys_statpath(l.text.c_str(), &st) && st.regular)
			return HINT_TITLEFILE;
		if (utf8letters(l.text))
			return HINT_CP437;
		return std::string();
	default:
		return std::string();
	}
}
