#include "run.h"

#include <ctime>

#include "console/console.h"
#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/newfile.h"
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

// Copies one listing into the combined listing; false when it could not
// be read to its end. `in` is the reader kept for the listings.
static bool
copy_listing(writer *con, reader *in, const std::string &name, outfile *out, totals &t)
{
	bool ok;

	if (!ropen(in, name.c_str()))
		goto refused;
	// The combined listing itself, old or new, is no listing.
	if (outholds(out, rfile(in))) {
		(void)rclose(in);
		goto refused;
	}
	// "Proccessing" is the program's own word, kept as it always was.
	wputf(con, "Proccessing:  %s\n", name.c_str());
	append_listing(in, outwriter(out), t);
	// A close that fails may mean the bytes read were not the file's.
	ok = !rerror(in);
	ok = rclose(in) == 0 && ok;
	if (!ok)
		wputf(con, "Error reading %s\n", name.c_str());
	return ok;
refused:
	wputf(con, "Error opening %s\n", name.c_str());
	return true;
}

// Whether the run may write the combined listing `out`: never over the
// configuration; and, written in place, never a file that standard
// output writes too, whose messages would land in the middle of the
// listing. Nor a new file that took standard output's descriptor, which
// was closed when the program started: the messages would land there.
static bool
mayopen(const outfile *out, const reader *cfg, const writer *con)
{
	const sys_stat *self = wfile(outwriter(out));
	const sys_stat *shown = wfile(con);

	if (outholds(out, rfile(cfg)))
		return false;
	if (wfd(outwriter(out)) == wfd(con))
		return false;
	return !(outinplace(out) && self != nullptr && self->regular && shown != nullptr &&
	    sys_samefile(*self, *shown));
}

// Reads the configuration and builds the combined listing; the status.
static int
merge(writer *con, reader *cfg)
{
	std::string line, outname;
	outfile *out = nullptr;
	reader *in = nullptr;
	totals t;
	int64_t slot = -1;
	int values = 0;	// configuration values read so far
	bool ok = true;

	while (next_line(cfg, line)) {
		if (!line.empty() && line[0] == '/')
			continue;
		if (values == 0) {
			if ((out = outopen(line.c_str())) != nullptr && !mayopen(out, cfg, con)) {
				outdiscard(out);
				out = nullptr;
			}
			if (out == nullptr || outbegin(out) != 0) {
				if (out != nullptr)
					outdiscard(out);
				wputf(con, "Error opening %s\n", line.c_str());
				return 1;
			}
			outname = line;
		} else if (values == 1)
			slot = write_banner(outwriter(out), line.c_str(), now());
		else {
			// One reader for all the listings, with its buffers.
			if (in == nullptr && (in = rnew()) == nullptr) {
				wputf(con, "Error opening %s\n", line.c_str());
				ok = false;
			} else
				ok &= copy_listing(con, in, line, out, t);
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
		if (out != nullptr)
			outdiscard(out);
		return 1;
	}
	if (out != nullptr && outcommit(out) != 0) {
		wputf(con, "Error writing %s\n", outname.c_str());
		ok = false;
	}
	return ok ? 0 : 1;
}

int
run()
{
	writer *con = wstdout();
	screen *scr;
	reader *cfg;
	int status;

	if (con == nullptr)
		return 1;
	sys_catchsignals();
	if ((scr = screen_open(con)) != nullptr) {
		show_intro(scr);
		screen_close(scr);
	}
	if ((cfg = rnew()) == nullptr || !ropen(cfg, cfgname)) {
		wputf(con, "Error opening %s\n", cfgname);
		status = 1;
	} else {
		status = merge(con, cfg);
		// A configuration that cannot be closed is the one failure
		// the program has always shown by its own status.
		if (rclose(cfg) != 0 && status == 0)
			status = 255;
	}
	rfree(cfg);
	// Standard output is closed last, so that a failure to write the
	// messages themselves still makes the run fail.
	if (wclose(con) != 0 && status == 0)
		status = 1;
	return status;
}
