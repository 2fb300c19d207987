#include "run.h"

#include <ctime>

#include "console/console.h"
#include "listing/listing.h"
#include "textio/sysfile.h"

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
			runread(r, n - k - 1);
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

	if (!sys_localtime(static_cast<int64_t>(std::time(nullptr)), &tm))
		tm = std::tm{};
	return tm;
}

// Copies one listing into the combined listing; false when it could not
// be read to its end.
static bool
copy_listing(writer *con, const std::string &name, writer *out, totals &t)
{
	reader *in = ropen(name.c_str());
	bool ok;

	if (in == nullptr || samefile(in, out)) {
		if (in != nullptr)
			(void)rclose(in);
		wprintf(con, "Error opening %s\n", name.c_str());
		return true;
	}
	// "Proccessing" is the program's own word, kept as it always was.
	wprintf(con, "Proccessing:  %s\n", name.c_str());
	append_listing(in, out, t);
	// A close that fails may mean the bytes read were not the file's.
	ok = !rerror(in);
	ok = rclose(in) == 0 && ok;
	if (!ok)
		wprintf(con, "Error reading %s\n", name.c_str());
	return ok;
}

// Reads the configuration and builds the combined listing; the status.
static int
merge(writer *con, reader *cfg)
{
	std::string line, outname;
	writer *out = nullptr;
	totals t;
	int64_t slot = -1;
	int values = 0;	// configuration values read so far
	bool ok = true;

	while (next_line(cfg, line)) {
		if (!line.empty() && line[0] == '/')
			continue;
		if (values == 0) {
			// Never the configuration itself; and never a file that
			// standard output writes too, whose messages would land
			// in the middle of the listing.
			if ((out = wreplace(line.c_str(), cfg, con)) == nullptr) {
				wprintf(con, "Error opening %s\n", line.c_str());
				return 1;
			}
			outname = line;
		} else if (values == 1)
			slot = write_banner(out, line.c_str(), now());
		else
			ok &= copy_listing(con, line, out, t);
		values++;
	}
	// Without a banner there is no row for the totals.
	if (slot >= 0)
		write_totals(out, slot, t);
	if (rerror(cfg)) {
		// The run did not see all it was asked to do: yesterday's
		// combined listing is worth more than a part of today's.
		wprintf(con, "Error reading %s\n", cfgname);
		if (out != nullptr)
			wdiscard(out);
		return 1;
	}
	if (out != nullptr && wcommit(out) != 0) {
		wprintf(con, "Error writing %s\n", outname.c_str());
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
	if ((cfg = ropen(cfgname)) == nullptr) {
		wprintf(con, "Error opening %s\n", cfgname);
		status = 1;
	} else {
		status = merge(con, cfg);
		// A configuration that cannot be closed is the one failure
		// the program has always shown by its own status.
		if (rclose(cfg) != 0 && status == 0)
			status = 255;
	}
	// Standard output is closed last, so that a failure to write the
	// messages themselves still makes the run fail.
	if (wclose(con) != 0 && status == 0)
		status = 1;
	return status;
}
