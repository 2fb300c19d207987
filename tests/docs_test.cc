// What the README and the manual quote the program saying is what it
// says. Every whole line of standard error they give (the README's tables
// and examples, the manual's example block) and every hint the manual
// names must be a line, or part of one, that the program printed on one
// of the boards below, each run confined to its own directory; the few
// that no such board can bring about (a journal left by a dead run, a
// disk that fills at a given byte, Windows) are built from the program's
// own texts as the run builds them. So a doc changed by a word, and a
// message changed in the program, both fail here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/messages.h"
#include "testutil.h"

namespace {

// A board: its configuration ("" for none), the files and folders it
// holds (a name ending in / is a folder, "NAME -> TARGET" a link), and
// "/srv/bbs" in the configuration standing for the board's directory.
struct board {
	const char *why;
	std::string cfg;
	std::vector<std::string> files;
	const char *cfgname = "quillmtx.cfg";
};

std::string
utf16le(const std::string &s)
{
	std::string t = "\xff\xfe";

	for (char c : s)
		t += std::string(1, c) + '\0';
	return t;
}

const std::vector<board> boards = {
	{"no configuration", "", {}},
	{"the configuration in capitals", "ALL.TXT\nBoard\n", {}, "QUILLMTX.CFG"},
	{"a # comment", "# lists of the areas\nALL.TXT\nBoard\n", {}},
	{"no listing", "ALL.TXT\nBoard\n", {}},
	{"the output's folder missing", "area9/ALL.TXT\nBoard\n", {}},
	{"a new output ending in a blank", "// areas\nALL.TXT \nBoard\none.lst\n", {"one.lst"}},
	{"an old output ending in a blank", "ALL.TXT \nBoard\none.lst\n", {"one.lst", "ALL.TXT "}},
	{"an absolute path", "ALL.TXT\nBoard\n/srv/bbs/one.lst\n", {"one.lst"}},
	{"a comment like a path", "ALL.TXT\nBoard\n/srv/bbs/area9/FILES.BBS\n", {}},
	{"the reasons", "// areas\nALL.TXT\nBoard\narea1/FILES.BBS\narea2\n\n", {"area1/", "area2/"}},
	{"a full disk", "ALL.TXT\nBoard\none.lst\n", {"one.lst", "ALL.TXT -> /dev/full"}},
	{"a listing that fails to read", "ALL.TXT\nt\nmem\n", {"mem -> /proc/self/mem"}},
	{"CR-only line ends", "ALL.TXT\rBoard\rone.lst\r", {"one.lst"}},
	{"UTF-16", utf16le("ALL.TXT\r\nBoard\r\none.lst\r\n"), {"one.lst"}},
	{"the first two lines swapped", "Northside Board\nALL.TXT\none.lst\n", {"one.lst"}},
	{"a byte-order mark", "\xef\xbb\xbf" "ALL.TXT\nBoard\none.lst\n", {"one.lst"}},
	{"the output named as a listing", "// areas\nALL.TXT\nBoard\nALL.TXT\n", {"ALL.TXT"}},
	{"a UTF-8 title", "ALL.TXT\nCaf\xc3\xa9 Nord\none.lst\n", {"one.lst"}},
	{"no title line", "ALL.TXT\none.lst\n", {"one.lst"}},
	{"an empty title", "// areas\nALL.TXT\n\none.lst\n", {"one.lst"}},
	{"a listing in other capitals", "ALL.TXT\nBoard\nfiles.bbs\n", {"FILES.BBS"}},
	{"listings' names with blanks at their ends", "ALL.TXT\nBoard\n one.lst\n\tone.lst\none.lst\t\n", {"one.lst"}},
	{"a Windows path", "ALL.TXT\nBoard\nC:\\BBS\\FILES.BBS\n", {}},
	{"a listing named twice", "// areas\nALL.TXT\nBoard\none.lst\ntwo.lst\n./one.lst\n", {"one.lst", "two.lst"}},
};

// Its standard error, with the board's directory shown as /srv/bbs.
std::string
runboard(const board &b)
{
	tmpdir d;
	const std::string dir = d.path("srv");
	std::string cfg = b.cfg;

	if (mkdir(dir.c_str(), 0755) != 0)
		return "cannot make " + dir;
	for (size_t at; (at = cfg.find("/srv/bbs")) != std::string::npos;)
		cfg.replace(at, 8, dir);
	if (!b.cfg.empty())
		spit(dir + "/" + b.cfgname, cfg);
	for (const std::string &f : b.files) {
		size_t arrow = f.find(" -> ");
		if (arrow != std::string::npos) {
			if (symlink(f.substr(arrow + 4).c_str(), (dir + "/" + f.substr(0, arrow)).c_str()) != 0)
				return "cannot link " + f;
		} else if (f.back() == '/') {
			if (mkdir((dir + "/" + f).c_str(), 0755) != 0)
				return "cannot make " + f;
		} else {
			spit(dir + "/" + f, "FILE.ZIP      1234  01-02-27  A file\r\n");
		}
	}
	const std::string err = d.path("err");
	// Opened here: the confined run can write in its directory alone.
	int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	int n = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (e < 0 || n < 0)
		return "cannot open " + err;
	pid_t pid = spawnin({dir}, [&] {
		if (dup2(n, 0) != 0 || dup2(n, 1) != 1 || dup2(e, 2) != 2)
			_exit(127);
		execl(QUILLMTX_BIN, QUILLMTX_BIN, static_cast<char *>(nullptr));
		_exit(127);
	});
	(void)close(e);
	(void)close(n);
	if (waitexit(pid) == unconfined)
		return "not confined";
	std::string said = slurp(err);
	for (size_t at; (at = said.find(dir)) != std::string::npos;)
		said.replace(at, dir.size(), "/srv/bbs");
	return said;
}

// The lines no board here can bring about, as the run builds them from
// its texts, with the values the docs show.
std::vector<std::string>
built()
{
	const std::string q = "quillmtx: ", all = "quillmtx: ALL.TXT: ", line1 = "quillmtx: quillmtx.cfg:1: ALL.TXT: ",
	                  j = "ALL.TXT-journal", eio = strerror(EIO);
	const std::string places = msgformat(PLACE_BESIDE, strerror(EACCES)) + ", " +
	    msgformat(PLACE_IN, "/srv/tmp", strerror(ENOENT)) + ", " +
	    msgformat(PLACE_IN, "/var/tmp", strerror(EACCES)) + PLACE_OR +
	    msgformat(PLACE_IN, "/tmp", strerror(ENOSPC));
	return {
	    // A journal: left by a run that died while it copied, or one
	    // that could not be played back (the fault tests make these).
	    all + msgformat(JNL_RESTORED, 20359896LL, j.c_str()),
	    all + msgformat(JNL_UNFINISHED, j.c_str()),
	    all + msgformat(JNL_FOREIGN, j.c_str()),
	    line1 + msgformat(JNL_STUCK, j.c_str(), eio.c_str()),
	    all + msgformat(JNL_KEPT, eio.c_str(), j.c_str()),
	    // A disk that fills with so many bytes free, and folders that
	    // take no new file (the night scenarios make these).
	    line1 + msgformat(HINT_TWOCOPIES, 3145728LL) + msgformat(HINT_FREE, 434176LL),
	    line1 + msgformat(HINT_FREEIN, 434176LL, "/var/tmp"),
	    line1 + msgformat(HINT_INPLACE, msgformat(WHY_NONEW, places.c_str()).c_str()),
	    // Windows: a name read both ways (the wine fixtures).
	    q + "quillmtx.cfg:3: \xc3\xa9t\xc3\xa9.bbs: " + strerror(ENOENT) + " (" + WHY_READINGS + ")",
	    // A current directory that cannot be named (removed under the run).
	    q + "quillmtx.cfg: " + strerror(ENOENT) + WHY_INCWD,
	};
}

std::string
quoteregex(const std::string &s)
{
	static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
	return std::regex_replace(s, special, R"(\$&)");
}

// The README's lines: each `quillmtx: ...` in backquotes, and each
// indented line that begins so, but for the form of a line. "..." and
// the placeholders N and REASON, where a line is given in short, stand
// for any text and any number; the rest is the line's own.
std::vector<std::string>
readmelines(const std::string &md)
{
	std::vector<std::string> v;
	std::string flat = onespace(md), line;

	for (size_t at = 0; (at = flat.find("`quillmtx: ", at)) != std::string::npos;) {
		size_t end = flat.find('`', at + 1);
		v.push_back(flat.substr(at + 1, end - at - 1));
		at = end;
	}
	std::istringstream in(md);
	while (std::getline(in, line))
		if (line.compare(0, 14, "    quillmtx: ") == 0)
			v.push_back(line.substr(4));
	std::vector<std::string> out;
	for (const std::string &l : v)
		if (l.find("[quillmtx.cfg:LINE: ]") == std::string::npos)
			out.push_back(l);
	return out;
}

// The manual's: the lines of its examples that begin "quillmtx: ", whole,
// and the hint each tagged paragraph of its standard error names (a bold
// text after .TP: each bold part of .BR), an italic word standing for any
// name or number.
std::vector<std::string>
manlines(const std::string &roff, std::vector<std::string> &hints)
{
	std::vector<std::string> whole;
	std::istringstream in(roff);
	std::string line, prev;
	bool section = false;

	auto plain = [](std::string s) {
		const std::pair<std::string, std::string> escapes[] = {{"\\-", "-"}, {"\\(aq", "'"},
		    {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}};
		for (const auto &e : escapes)
			for (size_t at; (at = s.find(e.first)) != std::string::npos;)
				s.replace(at, e.first.size(), e.second);
		return s;
	};
	while (std::getline(in, line)) {
		if (line.compare(0, 4, ".SH ") == 0)
			section = line == ".SH STANDARD ERROR";
		if (line.compare(0, 10, "quillmtx: ") == 0)
			whole.push_back(plain(line));
		if (section && prev == ".TP" && (line.compare(0, 3, ".B ") == 0 || line.compare(0, 4, ".BR ") == 0)) {
			// The arguments, quoted or one word each; .BR's bold are
			// the first, third and so on, .B's all one text.
			std::vector<std::string> args;
			std::string rest = line.substr(line.find(' ') + 1), a;
			bool quoted = false, any = false;
			for (char c : rest + " ") {
				if (c == '"') {
					quoted = !quoted;
					any = true;
				} else if (c == ' ' && !quoted) {
					if (any || !a.empty())
						args.push_back(a);
					a.clear();
					any = false;
				} else {
					a += c;
				}
			}
			if (line[2] == ' ') {
				std::string all;
				for (const auto &x : args)
					all += (all.empty() ? "" : " ") + x;
				args = {all};
			}
			for (size_t i = 0; i < args.size(); i += line[2] == ' ' ? 1 : 2) {
				std::string h = plain(args[i]), re;
				// \fIword\fP: a name or number in its place; the other
				// font changes are no text.
				auto text = [](std::string t) {
					for (const char *f : {"\\fB", "\\fR", "\\fP"})
						for (size_t at; (at = t.find(f)) != std::string::npos;)
							t.erase(at, 3);
					return quoteregex(t);
				};
				for (size_t at = 0;;) {
					size_t i0 = h.find("\\fI", at);
					re += text(h.substr(at, i0 == std::string::npos ? i0 : i0 - at));
					if (i0 == std::string::npos)
						break;
					size_t i1 = h.find("\\f", i0 + 3);
					re += ".+";
					at = i1 == std::string::npos ? h.size() : i1 + 3;
				}
				hints.push_back(re);
			}
		}
		prev = line;
	}
	return whole;
}

std::string
shortform(const std::string &l)
{
	std::string re = quoteregex(l);
	re = std::regex_replace(re, std::regex(R"(\\\.\\\.\\\.)"), ".*");
	re = std::regex_replace(re, std::regex(R"(\bN\b)"), "[0-9]+");
	re = std::regex_replace(re, std::regex(R"(\bREASON\b)"), ".+");
	return re;
}

TEST(docs, every_line_they_quote_is_what_the_program_says)
{
	if (getenv("QUILLMTX_EXE") != nullptr)
		GTEST_SKIP() << "the docs quote the POSIX build";
	SKIP_UNLESS_CONFINABLE();
	SKIP_UNLESS_PROC();

	std::set<std::string> said;
	for (const board &b : boards) {
		std::istringstream err(runboard(b));
		std::string l, all;
		while (std::getline(err, l)) {
			said.insert(l);
			all += l + "\n";
		}
		EXPECT_FALSE(all.empty()) << b.why << ": the run said nothing";
	}
	for (const std::string &l : built())
		said.insert(l);

	auto found = [&](const std::string &re, bool whole) {
		std::regex r(re);
		for (const std::string &s : said)
			if (whole ? std::regex_match(s, r) : std::regex_search(s, r))
				return true;
		return false;
	};
	std::string what;
	for (const std::string &s : said)
		what += "  " + s + "\n";

	const std::vector<std::string> readme = readmelines(slurp(SOURCES "/README.md"));
	EXPECT_GE(readme.size(), 30u) << "the README's lines were not found";
	for (const std::string &l : readme)
		EXPECT_TRUE(found(shortform(l), true)) << "README.md quotes a line the program does not say:\n  " << l
		                                       << "\nit says:\n" << what;
	std::vector<std::string> hints;
	const std::vector<std::string> man = manlines(slurp(SOURCES "/src/quillmtx.1"), hints);
	EXPECT_GE(man.size(), 5u) << "the manual's example lines were not found";
	EXPECT_GE(hints.size(), 25u) << "the manual's hints were not found";
	for (const std::string &l : man)
		EXPECT_TRUE(found(quoteregex(l), true)) << "quillmtx.1 quotes a line the program does not say:\n  " << l
		                                        << "\nit says:\n" << what;
	for (const std::string &h : hints)
		EXPECT_TRUE(found(h, false)) << "quillmtx.1 names a hint the program does not say: " << h
		                             << "\nit says:\n" << what;
}

} // namespace
