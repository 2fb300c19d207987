#include "run.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

#include "config/config.h"
#include "config/hints.h"
#include "console/console.h"
#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/newfile.h"
#include "report/messages.h"
#include "report/report.h"
#include "stream/replace.h"

// The time of the run, as the banner shows it: local time.
static std::tm
now()
{
	std::tm tm{};

	if (!sys_localtime(sys_now(), &tm))
		tm = std::tm{};
	return tm;
}

// Says why, on standard error, beside the messages of standard output:
// those written so far go out first, so that where both streams reach
// one place (a cron mail, 2>&1) each line follows the message it
// explains. A failure of standard output stays in its stream, for the
// run's status at wclose. The configuration line is the one to mend.
static void
explain_line(writer *con, long no, const std::string &name, const std::string &why)
{
	(void)wdrain(con);
	report_at(cfgname, no, name.empty() ? nullptr : name.c_str(), why.c_str());
}

// The same for a file opened, whose reading or writing failed: the
// file or its disk, not the line, is what to look at.
static void
explain_file(writer *con, const std::string &name, const std::string &why)
{
	(void)wdrain(con);
	report(name.c_str(), why.c_str());
}

// What became of a listing.
enum class copied { whole, skipped, failed, isoutput };

// Copies the listing on line `l` into the combined listing. `in` is the
// reader kept for the listings.
static copied
copy_listing(writer *con, reader *in, const cfgline &l, outfile *out, totals &t)
{
	const std::string &name = l.text;
	const sys_stat *old;
	bool ok;
	int e;

	if (!ropen(in, name.c_str())) {
		wputf(con, MSG_OPENING, name.c_str());
		explain_line(con, l.no, name, whyopen(l, errno));
		return copied::skipped;
	}
	// Looked at on the descriptor it was opened with, at no cost: the
	// old combined listing named as a listing too would be replaced by
	// a listing that holds itself, the slip of a missing first line.
	if (outholds(out, rfile(in))) {
		(void)rclose(in);
		if ((old = outold(out)) != nullptr && sys_samefile(*old, rfile(in)) && !outinplace(out))
			return copied::isoutput;
		wputf(con, MSG_OPENING, name.c_str());
		explain_line(con, l.no, name, WHY_ISOUTPUT);
		return copied::skipped;
	}
	wputf(con, MSG_PROCESSING, name.c_str());
	append_listing(in, outwriter(out), t);
	// A close that fails may mean the bytes read were not the file's.
	ok = !rerror(in);
	e = rerrno(in);
	if (rclose(in) != 0) {
		if (ok)
			e = errno;
		ok = false;
	}
	if (ok)
		return copied::whole;
	wputf(con, MSG_READING, name.c_str());
	explain_file(con, name, report_why(e));
	return copied::failed;
}

// Why the run may not write the combined listing `out`, null when it
// may: never over the configuration; nor a file that standard output
// writes too, whose messages would land in the middle of the listing or
// under its copy (a regular file that is not replaced by a new one: a
// device takes both); nor through a descriptor that took standard
// output's place, which was closed when the program started.
static const char *
refusal(const outfile *out, const reader *cfg, const writer *con)
{
	const sys_stat *old = outold(out);
	const sys_stat *shown = wfile(con);

	if (outholds(out, rfile(cfg)))
		return WHY_ISCONFIG;
	if (outuses(out, wfd(con)))
		return WHY_STDOUTCLOSED;
	if ((outinplace(out) || outcopied(out)) && old != nullptr && old->regular && shown != nullptr &&
	    sys_samefile(*old, *shown))
		return WHY_STDOUTTOO;
	return nullptr;
}

// Skips the first `lines` lines of the configuration, read again.
static bool
skiplines(reader *cfg, long lines)
{
	cfgpos pos;
	cfgline l;

	if (!rrewind(cfg))
		return false;
	while (pos.no < lines)
		if (!cfgnext(cfg, &pos, l))
			return false;
	return true;
}

// For a listing written in place from the start, which keeps nothing of
// yesterday's once it is emptied: the rest of the configuration is read
// first, to know that it can be read whole and whether a listing line
// names the combined listing `old` (its number in *twice, else 0). Then
// the configuration is read again from where `pos` stands. -1 with errno
// when it cannot be read.
static int
readahead(reader *cfg, cfgpos pos, const sys_stat &old, long *twice)
{
	long upto = pos.no;
	cfgline l;
	sys_stat st;

	*twice = 0;
	while (cfgnext(cfg, &pos, l))
		if (*twice == 0 && l.kind == cfgkind::listing && old.regular &&
		    sys_statpath(l.text.c_str(), &st) && st.regular && sys_samefile(st, old))
			*twice = l.no;
	if (pos.nomem) {
		errno = ENOMEM;
		return -1;
	}
	if (rerror(cfg)) {
		errno = rerrno(cfg);
		return -1;
	}
	if (!skiplines(cfg, upto))
		return -1;
	return 0;
}

// The run's end when the configuration could not be read whole.
static int
cfgfailed(writer *con, int e)
{
	wputf(con, MSG_READING, cfgname);
	explain_file(con, cfgname, report_why(e));
	return 1;
}

// Why no new file could be made in any folder tried, naming each.
static std::string
nonew(const std::vector<outtry> &tried)
{
	std::string where;

	for (size_t i = 0; i < tried.size(); i++) {
		if (i > 0)
			where += i + 1 == tried.size() ? PLACE_OR : ", ";
		const std::string why = report_why(tried[i].err);
		where += tried[i].folder.empty() ? msgformat(PLACE_BESIDE, why.c_str()) :
		    msgformat(PLACE_IN, tried[i].folder.c_str(), why.c_str());
	}
	return msgformat(WHY_NONEW, where.c_str());
}

// Opens the combined listing named on line `l`; null, once it has said
// why, when the run must end (*status 1).
static outfile *
open_output(writer *con, reader *cfg, const cfgpos &pos, const cfgline &l, int *status)
{
	const char *name = l.text.c_str();
	const char *no;
	std::string why, odd;
	std::vector<outtry> tried;
	outfile *out;
	long twice;

	*status = 1;
	if ((out = outopen(name, BUFSIZE, &tried)) == nullptr) {
		why = tried.empty() ? whyopen(l, errno) : nonew(tried);
		goto refused;
	}
	if ((no = refusal(out, cfg, con)) != nullptr) {
		outdiscard(out);
		why = no;
		goto refused;
	}
	if (outinplace(out, &tried)) {
		if (readahead(cfg, pos, *outold(out), &twice) != 0) {
			int e = errno;
			outdiscard(out);
			cfgfailed(con, e);
			return nullptr;
		}
		if (twice != 0) {
			outdiscard(out);
			why = msgformat(WHY_ALSOLISTING, cfgname, twice);
			goto refused;
		}
		if (!tried.empty())
			explain_line(con, l.no, l.text, msgformat(HINT_INPLACE, nonew(tried).c_str()));
	}
	if (outbegin(out) != 0) {
		why = errno == EWOULDBLOCK ? WHY_BUSY : report_why(errno);
		outdiscard(out);
		goto refused;
	}
	// A name whose slip nobody can see is made as a new file with status
	// 0: worth a word, the first night.
	if (outold(out) == nullptr && !(odd = oddname(l.text, sys_dospaths())).empty())
		explain_line(con, l.no, l.text, msgformat(HINT_NEWFILE, odd.c_str()));
	*status = 0;
	return out;
refused:
	wputf(con, MSG_OPENING, name);
	explain_line(con, l.no, l.text, why);
	return nullptr;
}

// A disk or a quota that is full.
static bool
fulldisk(int e)
{
#ifdef EDQUOT
	if (e == EDQUOT)
		return true;
#endif
	return e == ENOSPC;
}

// Why today's listing could not be put in place, told after its
// message; on a full disk, what replacing it takes, and what was free on
// the disk that filled: the temporary folder's, where the new file was
// made there and filled it.
static void
writefailed(writer *con, const cfgline &output, int e, long long yesterday, long long free,
    const std::string &folder)
{
	wputf(con, MSG_WRITING, output.text.c_str());
	// A lock not had in time is the other run's doing, not the disk's.
	explain_file(con, output.text, e == EWOULDBLOCK ? WHY_BUSY : report_why(e));
	if (fulldisk(e) && yesterday > 0) {
		std::string hint = msgformat(HINT_TWOCOPIES, yesterday);
		if (free >= 0)
			hint += folder.empty() ? msgformat(HINT_FREE, free) : msgformat(HINT_FREEIN, free, folder.c_str());
		explain_line(con, output.no, output.text, hint);
	}
}

// Reads the configuration and builds the combined listing; the status.
static int
merge(writer *con, reader *cfg)
{
	cfgpos pos;
	cfgline l, output;
	outfile *out = nullptr;
	reader *in = nullptr;
	totals t;
	int64_t slot = -1;
	bool ok = true;
	int status, e;

	// A line at a time, so that the run's memory is the same for any
	// configuration: the listings are checked against the combined
	// listing as each is opened. Until the last line has been read
	// nothing reaches yesterday's listing: today's goes to a new file.
	while (cfgnext(cfg, &pos, l)) {
		std::string why;
		if (l.no == 1 && pos.bom)
			explain_line(con, 1, std::string(), HINT_BOM);
		if (!(why = hint(l)).empty())
			explain_line(con, l.no, l.text, why);
		switch (l.kind) {
		case cfgkind::comment:
			break;
		case cfgkind::output:
			if ((out = open_output(con, cfg, pos, l, &status)) == nullptr)
				return status;
			output = l;
			break;
		case cfgkind::title:
			slot = write_banner(outwriter(out), l.text.c_str(), now());
			break;
		case cfgkind::listing:
			// One reader for all the listings, with its buffers.
			if (in == nullptr && (in = rnew()) == nullptr) {
				wputf(con, MSG_OPENING, l.text.c_str());
				explain_line(con, l.no, l.text, report_why(ENOMEM));
				ok = false;
				break;
			}
			switch (copy_listing(con, in, l, out, t)) {
			case copied::whole:
			case copied::skipped:
				break;
			case copied::failed:
				ok = false;
				break;
			case copied::isoutput:
				rfree(in);
				outdiscard(out);
				wputf(con, MSG_OPENING, output.text.c_str());
				explain_line(con, output.no, output.text, msgformat(WHY_ALSOLISTING, cfgname, l.no));
				return 1;
			}
			break;
		}
	}
	rfree(in);
	if (pos.nomem || rerror(cfg)) {
		// The run did not see all it was asked to do: yesterday's
		// combined listing is worth more than a part of today's.
		if (out != nullptr)
			outdiscard(out);
		return cfgfailed(con, pos.nomem ? ENOMEM : rerrno(cfg));
	}
	if (out == nullptr)
		return ok ? 0 : 1;
	// Without a banner there is no row for the totals.
	if (slot >= 0)
		write_totals(outwriter(out), slot, t);
	// The first failure is the one to tell: a full disk, not the close
	// that followed it.
	e = werror(outwriter(out)) ? werrno(outwriter(out)) : 0;
	long long yesterday = outold(out) != nullptr && !outinplace(out) ? static_cast<long long>(outold(out)->size) : 0;
	std::string newat, oldat;
	long long free = outfree(out, false, &newat), freeold = outfree(out, true, &oldat);
	bool incopy;
	errno = 0;
	if (outcommit(out, &incopy) != 0) {
		// The copy over the old listing fills the listing's own disk.
		if (incopy)
			writefailed(con, output, e != 0 ? e : errno, yesterday, freeold, oldat);
		else
			writefailed(con, output, e != 0 ? e : errno, yesterday, free, newat);
		ok = false;
	}
	return ok ? 0 : 1;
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
		wputf(con, MSG_OPENING, cfgname);
		explain_file(con, cfgname, whycfg(e));
		status = 1;
	} else {
		try {
			status = merge(con, cfg);
		} catch (const std::bad_alloc &) {
			// Short of memory for a few bytes of words: the run ends
			// as any failure does. An unnamed new file goes with the
			// process; a named one, with the signal handlers' name.
			wputf(con, MSG_READING, cfgname);
			explain_file(con, cfgname, report_why(ENOMEM));
			status = 1;
		}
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
