#include "run.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "console/console.h"
#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/newfile.h"
#include "report/report.h"
#include "stream/replace.h"

static const char cfgname[] = "quillmtx.cfg";

bool
next_line(reader *r, std::string &line)
{
	const unsigned char *p;
	size_t n, k;
	bool any = false;

	line.clear();
	// Lines are taken whole, whatever their length; the stream has
	// already dropped carriage returns and stops at a Ctrl-Z.
	while ((n = rread(r, &p)) > 0) {
		any = true;
		for (k = 0; k < n && p[k] != '\n'; k++)
			;
		line.append(reinterpret_cast<const char *>(p), k);
		if (k < n) {
			rputback(r, n - k - 1);
			return true;
		}
	}
	// A line cut short by a read error is not a line: acted on, it could
	// name a file that the whole line does not.
	return any && !rerror(r);
}

// The time of the run, as the banner shows it: local time.
static std::tm
now()
{
	std::tm tm{};

	if (!sys_localtime(sys_now(), &tm))
		tm = std::tm{};
	return tm;
}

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
		add(first == ' ' ? "begins with a space" : "begins with a tab");
	if (last == ' ' || last == '\t')
		add(last == ' ' ? "ends with a space" : "ends with a tab");
	// C:\BBS\FILES.BBS names one file in the current directory here.
	if (!dospaths && (name.find('\\') != std::string::npos ||
	    (name.size() >= 2 && name[1] == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))))
		add("a Windows path? Here folders are separated by /, and there are no drive letters");
	return odd;
}

// A line of the configuration, numbered from 1 as an editor shows it.
struct cfgline {
	long no;
	std::string text;
};

static bool
comment(const std::string &line)
{
	return !line.empty() && line[0] == '/';
}

// Says why, on standard error, beside the messages of standard output:
// those written so far go out first, so that where both streams reach
// one place (a cron mail, 2>&1) each line follows the message it
// explains. A failure of standard output stays in its stream, for the
// run's status at wclose.
static void
tell(writer *con, long line, const std::string &name, const std::string &why)
{
	(void)wdrain(con);
	report_at(cfgname, line, name.empty() ? nullptr : name.c_str(), why.c_str());
}

// The same for a file opened, whose reading or writing failed: the
// file or its disk, not the line, is what to look at.
static void
tellfile(writer *con, const std::string &name, const std::string &why)
{
	(void)wdrain(con);
	report(name.c_str(), why.c_str());
}

// Why the name on a configuration line could not be opened, given the
// errno of the attempt: what it names when that is no file to read, else
// the system's reason; then what looks wrong with the name.
static std::string
whyopen(const std::string &name, int e)
{
	sys_stat st;
	std::string why, odd;

	if (name.empty())
		return "empty value line";
	// A second look, on failure only: the attempt itself tells a
	// directory from a FIFO on no system.
	if (sys_statpath(name.c_str(), &st) && !st.regular)
		why = st.dir ? "is a directory" : "is not a regular file";
	else
		why = report_why(e);
	if (!(odd = oddname(name, sys_dospaths())).empty())
		why += " (" + odd + ")";
	return why;
}

// Copies one listing into the combined listing; false when it could not
// be read to its end. `in` is the reader kept for the listings.
static bool
copy_listing(writer *con, reader *in, const cfgline &l, outfile *out, totals &t)
{
	const std::string &name = l.text;
	std::string why;
	bool ok;
	int e;

	if (!ropen(in, name.c_str())) {
		why = whyopen(name, errno);
		goto refused;
	}
	// The combined listing itself, old or new, is no listing.
	if (outholds(out, rfile(in))) {
		(void)rclose(in);
		why = "is the combined listing";
		goto refused;
	}
	// "Proccessing" is the program's own word, kept as it always was.
	wputf(con, "Proccessing:  %s\n", name.c_str());
	append_listing(in, outwriter(out), t);
	// A close that fails may mean the bytes read were not the file's.
	ok = !rerror(in);
	e = rerrno(in);
	if (rclose(in) != 0) {
		if (ok)
			e = errno;
		ok = false;
	}
	if (!ok) {
		wputf(con, "Error reading %s\n", name.c_str());
		tellfile(con, name, report_why(e));
	}
	return ok;
refused:
	wputf(con, "Error opening %s\n", name.c_str());
	tell(con, l.no, name, why);
	return true;
}

// Why the run may not write the combined listing `out`, null when it
// may: never over the configuration; and, written in place, never a file
// that standard output writes too, whose messages would land in the
// middle of the listing. Nor a new file that took standard output's
// descriptor, which was closed when the program started: the messages
// would land there.
static const char *
refusal(const outfile *out, const reader *cfg, const writer *con)
{
	const sys_stat *self = wfile(outwriter(out));
	const sys_stat *shown = wfile(con);

	if (outholds(out, rfile(cfg)))
		return "is the configuration";
	if (wfd(outwriter(out)) == wfd(con))
		return "would take the place of standard output, which was closed";
	if (outinplace(out) && self != nullptr && self->regular && shown != nullptr &&
	    sys_samefile(*self, *shown))
		return "is standard output too, and would be written in place";
	return nullptr;
}

// The line after lines[at], the combined listing's, that names the
// existing file `old` as a listing; 0 when none does. Compared as files,
// not names: on Windows OUT.TXT, out.txt and OUT.TXT. are one file.
static long
alsolisting(const std::vector<cfgline> &lines, size_t at, const sys_stat &old)
{
	sys_stat st;
	int values = 1;

	for (size_t i = at + 1; i < lines.size(); i++) {
		if (comment(lines[i].text) || values++ < 2)
			continue;
		if (sys_statpath(lines[i].text.c_str(), &st) && st.regular && sys_samefile(st, old))
			return lines[i].no;
	}
	return 0;
}

// Opens the combined listing named on lines[at]; null, once it has said
// why, when the run must end.
static outfile *
open_output(writer *con, reader *cfg, const std::vector<cfgline> &lines, size_t at)
{
	const cfgline &l = lines[at];
	const char *name = l.text.c_str();
	const char *no;
	std::string why, odd;
	outfile *out;
	sys_stat old;
	bool had = sys_statpath(name, &old);
	long twice;

	// A listing that is also named as the combined listing would be
	// replaced by it: the slip of a missing first line, as the
	// configuration itself is refused.
	if (had && old.regular && (twice = alsolisting(lines, at, old)) != 0) {
		why = std::string("also named as a listing in ") + cfgname + ":" + std::to_string(twice) +
		    "; left as it was";
		goto refused;
	}
	if ((out = outopen(name)) == nullptr) {
		why = whyopen(l.text, errno);
		goto refused;
	}
	if ((no = refusal(out, cfg, con)) != nullptr) {
		outdiscard(out);
		why = no;
		goto refused;
	}
	if (outbegin(out) != 0) {
		why = report_why(errno);
		outdiscard(out);
		goto refused;
	}
	// A name whose slip nobody can see is made as a new file with status
	// 0: worth a word, the first night.
	if (!had && !(odd = oddname(l.text, sys_dospaths())).empty())
		tell(con, l.no, l.text, "made as a new file (" + odd + ")");
	return out;
refused:
	wputf(con, "Error opening %s\n", name);
	tell(con, l.no, l.text, why);
	return nullptr;
}

// Hints for lines that the run takes as they are, but that look like a
// slip in a first configuration.
static void
hint_comment(writer *con, const cfgline &l)
{
	sys_stat st;

	if (l.text.size() > 1 && sys_statpath(l.text.c_str(), &st) && st.regular)
		tell(con, l.no, l.text,
		    "taken as a comment, since it begins with /, but names a file: "
		    "write the path relative to the current directory");
}

static void
hint_title(writer *con, const cfgline &l)
{
	sys_stat st;

	if (l.text.empty())
		tell(con, l.no, l.text, "empty value line, taken as the title");
	else if (sys_statpath(l.text.c_str(), &st) && st.regular)
		tell(con, l.no, l.text, "taken as the title, but names a file: is the title line missing?");
}

// Reads the configuration and builds the combined listing; the status.
static int
merge(writer *con, reader *cfg)
{
	std::vector<cfgline> lines;
	std::string line, outname;
	outfile *out = nullptr;
	reader *in = nullptr;
	totals t;
	int64_t slot = -1;
	int values = 0;	// configuration values read so far
	bool ok = true;
	int e;

	// All of it before anything is done, so that a listing named as the
	// combined listing is known before that is opened. What a read
	// failure cut short is still done up to the failure and reported
	// after it, as the messages have always come.
	while (next_line(cfg, line))
		lines.push_back(cfgline{static_cast<long>(lines.size()) + 1, line});
	for (size_t i = 0; i < lines.size(); i++) {
		const cfgline &l = lines[i];
		if (comment(l.text)) {
			hint_comment(con, l);
			continue;
		}
		if (values == 0) {
			if ((out = open_output(con, cfg, lines, i)) == nullptr)
				return 1;
			outname = l.text;
		} else if (values == 1) {
			hint_title(con, l);
			slot = write_banner(outwriter(out), l.text.c_str(), now());
		} else {
			// One reader for all the listings, with its buffers.
			if (in == nullptr && (in = rnew()) == nullptr) {
				wputf(con, "Error opening %s\n", l.text.c_str());
				tell(con, l.no, l.text, report_why(ENOMEM));
				ok = false;
			} else
				ok &= copy_listing(con, in, l, out, t);
		}
		values++;
	}
	rfree(in);
	// Without a banner there is no row for the totals.
	if (slot >= 0)
		write_totals(outwriter(out), slot, t);
	if (rerror(cfg)) {
		// The run did not see all it was asked to do: yesterday's
		// combined listing is worth more than a part of today's.
		wputf(con, "Error reading %s\n", cfgname);
		tellfile(con, cfgname, report_why(rerrno(cfg)));
		if (out != nullptr)
			outdiscard(out);
		return 1;
	}
	if (out == nullptr)
		return ok ? 0 : 1;
	// The first failure is the one to tell: a full disk, not the close
	// that followed it.
	e = werror(outwriter(out)) ? werrno(outwriter(out)) : 0;
	errno = 0;
	if (outcommit(out) != 0) {
		wputf(con, "Error writing %s\n", outname.c_str());
		tellfile(con, outname, report_why(e != 0 ? e : errno));
		ok = false;
	}
	return ok ? 0 : 1;
}

// Why the configuration could not be opened, errno e from the attempt;
// where it was looked for, and its name in capitals, which the intro
// screen writes, when only that is there.
static std::string
whycfg(int e)
{
	sys_stat st;
	std::string why;

	if (sys_statpath(cfgname, &st) && !st.regular)
		return st.dir ? "is a directory" : "is not a regular file";
	why = report_why(e);
	if (e == ENOENT) {
		why += " in the current directory";
		if (sys_statpath("QUILLMTX.CFG", &st))
			why += "; QUILLMTX.CFG is there, but names are case-sensitive";
	}
	return why;
}

int
run()
{
	writer *con;
	screen *scr;
	reader *cfg;
	int status, e;

	// Before any file is opened, which could take its descriptor.
	report_start();
	if ((con = wstdout()) == nullptr)
		return 1;
	sys_catchsignals();
	if ((scr = screen_open(con)) != nullptr) {
		show_intro(scr);
		screen_close(scr);
	}
	if ((cfg = rnew()) == nullptr || !ropen(cfg, cfgname)) {
		e = cfg == nullptr ? ENOMEM : errno;
		wputf(con, "Error opening %s\n", cfgname);
		tellfile(con, cfgname, whycfg(e));
		status = 1;
	} else {
		status = merge(con, cfg);
		// A configuration that cannot be closed is the one failure
		// the program has always shown by its own status.
		if (rclose(cfg) != 0) {
			report(cfgname, report_why(errno).c_str());
			if (status == 0)
				status = 255;
		}
	}
	rfree(cfg);
	// Standard output is closed last, so that a failure to write the
	// messages themselves still makes the run fail.
	if (wclose(con) != 0) {
		report("standard output", report_why(errno).c_str());
		if (status == 0)
			status = 1;
	}
	return status;
}
