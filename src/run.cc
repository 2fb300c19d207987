#include "run.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <new>
#include <utility>

#include "config/ahead.h"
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

// The listings opened so far, by their identity, with the line that
// named each first: one entry a listing, so its memory is the
// configuration's.
using seenfiles = std::map<std::pair<uint64_t, uint64_t>, long>;

// What became of a listing.
enum class appended { whole, skipped, failed, isoutput, unopened };

// Whether a listing that could not be opened, errno e, names nothing the
// sysop has to read: no such file, one the run may not read, not a file
// at all (0: opened, but no regular file). Skipped, as ever. Any other
// reason (out of descriptors or memory, a disk's fault) is the run's or
// the machine's, not the listing's, and would meet the listings after it
// too: a combined listing that silently lacks them is worth less than
// yesterday's.
static bool
notalisting(int e)
{
	switch (e) {
	case 0:
	case ENOENT:
	case ENOTDIR:
	case EACCES:
	case EPERM:
	case EISDIR:
	case ELOOP:
	case ENAMETOOLONG:
		return true;
	default:
		return false;
	}
}

// Copies the listing on line `l` into the combined listing. `in` is the
// reader kept for the listings.
static appended
copy_listing(writer *con, reader *in, const cfgline &l, outfile *out, totals &t, seenfiles &seen)
{
	const std::string &name = l.text;
	const sys_stat *old;
	bool ok;
	int e;

	// A file opened that is no regular file fails with no errno of its
	// own: 0 tells it from the system's refusals.
	errno = 0;
	if (!ropen(in, name.c_str())) {
		e = errno;
		wputf(con, MSG_OPENING, name.c_str());
		explain_line(con, l.no, name, whyopen(l, e));
		return notalisting(e) ? appended::skipped : appended::unopened;
	}
	// Looked at on the descriptor it was opened with, at no cost: the
	// old combined listing named as a listing too would be replaced by
	// a listing that holds itself, the slip of a missing first line.
	// The read ahead found it by name already, unless the names have
	// changed since.
	if (outholds(out, rfile(in))) {
		(void)rclose(in);
		if ((old = outold(out)) != nullptr && sys_samefile(*old, rfile(in)) && !outinplace(out))
			return appended::isoutput;
		wputf(con, MSG_OPENING, name.c_str());
		explain_line(con, l.no, name, WHY_ISOUTPUT);
		return appended::skipped;
	}
	wputf(con, MSG_PROCESSING, name.c_str());
	// The same file under another line (a link, another spelling, the
	// line copied twice) is merged again, as it always was, and its
	// files counted twice in the totals: worth a word.
	const sys_stat &st = rfile(in);
	auto at = seen.emplace(std::make_pair(st.dev, st.ino), l.no);
	if (!at.second)
		explain_line(con, l.no, name, msgformat(HINT_TWICE, at.first->second));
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
		return appended::whole;
	wputf(con, MSG_READING, name.c_str());
	explain_file(con, name, report_why(e));
	return appended::failed;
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

// The run's end when the configuration could not be read whole.
static int
cfgfailed(writer *con, int e)
{
	wputf(con, MSG_READING, cfgname);
	explain_file(con, cfgname, report_why(e));
	return 1;
}

// What the run found of a journal that an earlier run left for the
// combined listing named on line `l`, and did with it.
static void
told(writer *con, const cfgline &l, const recovery &rec)
{
	switch (rec.what) {
	case found::none:
	case found::stuck:	// the run's refusal says it
		break;
	case found::restored:
		explain_file(con, l.text, msgformat(JNL_RESTORED, static_cast<long long>(rec.bytes), rec.name.c_str()));
		break;
	case found::unfinished:
		explain_file(con, l.text, msgformat(JNL_UNFINISHED, rec.name.c_str()));
		break;
	case found::foreign:
		explain_file(con, l.text, msgformat(JNL_FOREIGN, rec.name.c_str()));
		break;
	}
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

// Whether the file another program holds, refusing the run's open, is
// the run's own standard output: on Windows a shell's > holds the file
// it sends standard output to, and shares no writing of it (wine's cmd)
// or no deletion (so no rename over it). Looked at by name only to find
// the words for a failure already certain.
static bool
stdoutheld(const char *name, const writer *con)
{
	const sys_stat *shown = wfile(con);
	sys_stat st;

	return shown != nullptr && shown->regular && sys_statpath(name, &st) && st.regular &&
	    sys_samefile(st, *shown);
}

// Opens the combined listing named on line `l`; null, once it has said
// why, when the run must end (*status 1).
static outfile *
open_output(writer *con, reader *cfg, const cfgpos &pos, const cfgline &l, const wtuning &tune,
    int *status)
{
	const char *name = l.text.c_str();
	const char *no;
	const sys_stat *old;
	std::string why, odd;
	std::vector<outtry> tried;
	outfile *out;
	recovery rec;
	long twice;
	int e;
	bool inplace;

	*status = 1;
	out = outopen(name, BUFSIZE, &tried, &rec, tune);
	e = errno;
	told(con, l, rec);
	if (out == nullptr) {
		if (rec.what == found::stuck)
			why = msgformat(JNL_STUCK, rec.name.c_str(), report_why(rec.err).c_str());
		else if (!tried.empty())
			why = nonew(tried);
		else if (e == SYS_EINUSE && stdoutheld(name, con))
			why = WHY_STDOUTHELD;
		else
			why = e == EWOULDBLOCK ? msgformat(WHY_BUSY, LOCKWAIT) : whyopen(l, e);
		goto refused;
	}
	if ((no = refusal(out, cfg, con)) != nullptr) {
		outdiscard(out);
		why = no;
		goto refused;
	}
	// Yesterday's listing named as a listing too would be lost, in any
	// of the three ways: found before any listing is copied, at the cost
	// of the configuration read twice and a look at each listing's name
	// (its open looks again, as the files may change meanwhile). Written
	// in place, which keeps nothing of yesterday's once emptied, the
	// listing is begun only once the configuration was read to its end.
	old = outold(out);
	if (old != nullptr && !old->regular)
		old = nullptr;
	inplace = outinplace(out, &tried);
	if (inplace || old != nullptr) {
		if (cfgahead(cfg, pos, old, &twice) != 0) {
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
	}
	if (inplace && !tried.empty())
		explain_line(con, l.no, l.text, msgformat(HINT_INPLACE, nonew(tried).c_str()));
	if (outbegin(out) != 0) {
		why = errno == EWOULDBLOCK ? msgformat(WHY_BUSY, LOCKWAIT) : report_why(errno);
		outdiscard(out);
		goto refused;
	}
	// A name whose slip nobody can see is made as a new file with status
	// 0: worth a word, the first night; so is a title in the combined
	// listing's place (the first two lines swapped), unless the line was
	// meant as a comment, which its own hint says. A blank at the end
	// stays unseen on every night after, when the file of that name is
	// replaced as any other.
	odd = oddname(l.text, sys_dospaths());
	if (outold(out) == nullptr) {
		if (l.text[0] != '#' && titlelike(l.text))
			odd += (odd.empty() ? "" : "; ") + std::string(ODD_TITLELIKE);
		if (!odd.empty())
			explain_line(con, l.no, l.text, msgformat(HINT_NEWFILE, odd.c_str()));
	} else if (!odd.empty() && (l.text.back() == ' ' || l.text.back() == '\t'))
		explain_line(con, l.no, l.text, msgformat(HINT_OLDFILE, odd.c_str()));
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
    const std::string &folder, const copyfail &f)
{
	wputf(con, MSG_WRITING, output.text.c_str());
	// A lock not had in time is another program's doing (a run, or a
	// reader holding it), not the disk's; a journal that could not be
	// made is named, not the listing.
	explain_file(con, f.failed.empty() ? output.text : f.failed,
	    e == EWOULDBLOCK ? msgformat(WHY_BUSY, LOCKWAIT) : report_why(e));
	if (!f.kept.empty()) {
		// Yesterday's is not whole: the journal says where it is.
		explain_file(con, output.text, msgformat(JNL_KEPT, report_why(f.undo).c_str(), f.kept.c_str()));
		return;
	}
	if (fulldisk(e) && yesterday > 0) {
		std::string hint = msgformat(HINT_TWOCOPIES, yesterday);
		if (free >= 0)
			hint += folder.empty() ? msgformat(HINT_FREE, free) : msgformat(HINT_FREEIN, free, folder.c_str());
		explain_line(con, output.no, output.text, hint);
	}
}

// Reads the configuration and builds the combined listing; the status.
static int
merge(writer *con, reader *cfg, const wtuning &tune)
{
	cfgpos pos;
	cfgline l, output;
	outfile *out = nullptr;
	reader *in = nullptr;
	totals t;
	int64_t slot = -1;
	seenfiles seen;
	bool ok = true, listed = false;
	int status, e;

	// A line at a time, so that the run's memory is the same for any
	// configuration: the listings are checked against the combined
	// listing in a read ahead (open_output) and as each is opened. Until
	// the last line has been read nothing reaches yesterday's listing:
	// today's goes to a new file.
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
			if ((out = open_output(con, cfg, pos, l, tune, &status)) == nullptr)
				return status;
			output = l;
			break;
		case cfgkind::title:
			slot = write_banner(outwriter(out), l.text.c_str(), now());
			break;
		case cfgkind::listing:
			listed = true;
			// One reader for all the listings, with its buffers.
			if (in == nullptr && (in = rnew()) == nullptr) {
				wputf(con, MSG_OPENING, l.text.c_str());
				explain_line(con, l.no, l.text, report_why(ENOMEM));
				ok = false;
				break;
			}
			switch (copy_listing(con, in, l, out, t, seen)) {
			case appended::whole:
			case appended::skipped:
				break;
			case appended::failed:
				ok = false;
				break;
			case appended::unopened:
				// Said already; nothing of today's is put in place.
				rfree(in);
				outdiscard(out);
				return 1;
			case appended::isoutput:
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
	// A form no line of which could be taken: found in the first line,
	// before anything was opened; the configuration cannot be used.
	if (pos.form != cfgform::lines) {
		wputf(con, MSG_OPENING, cfgname);
		explain_file(con, cfgname, pos.form == cfgform::utf16 ? WHY_UTF16 : WHY_CRLINES);
		return 1;
	}
	if (pos.nomem || rerror(cfg)) {
		// The run did not see all it was asked to do: yesterday's
		// combined listing is worth more than a part of today's.
		if (out != nullptr)
			outdiscard(out);
		return cfgfailed(con, pos.nomem ? ENOMEM : rerrno(cfg));
	}
	if (out == nullptr)
		return ok ? 0 : 1;
	// A configuration cut after its title: a banner of no files, which
	// no status tells from a night of empty areas.
	if (slot >= 0 && !listed)
		explain_line(con, output.no, output.text, HINT_BANNERONLY);
	// Without a banner there is no row for the totals.
	if (slot >= 0)
		write_totals(outwriter(out), slot, t);
	// The first failure is the one to tell: a full disk, not the close
	// that followed it.
	e = werror(outwriter(out)) ? werrno(outwriter(out)) : 0;
	long long yesterday = outold(out) != nullptr && !outinplace(out) ? static_cast<long long>(outold(out)->size) : 0;
	std::string newat, oldat;
	long long free = outfree(out, false, &newat), freeold = outfree(out, true, &oldat);
	errno = 0;
	copyfail fail;
	if (outcommit(out, &fail) != 0) {
		// The copy over the old listing fills the listing's own disk.
		if (fail.copying)
			writefailed(con, output, e != 0 ? e : errno, yesterday, freeold, oldat, fail);
		else
			writefailed(con, output, e != 0 ? e : errno, yesterday, free, newat, fail);
		ok = false;
	}
	return ok ? 0 : 1;
}

int
run(const wtuning &tune)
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
			status = merge(con, cfg, tune);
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
