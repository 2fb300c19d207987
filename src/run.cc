#include "run.h"

#include "console/console.h"
#include "listing/listing.h"

static const char cfgname[] = "quillmtx.cfg";

static tstream *fp;	// the configuration
static std::string cfg;	// its current line

bool
cfgline(tstream *s, std::string &line)
{
	const unsigned char *p;
	size_t n, k;
	bool any = false;

	line.clear();
	// Lines are taken whole, whatever their length; the stream has
	// already dropped carriage returns and stops at a Ctrl-Z.
	while ((n = tread(s, &p)) > 0) {
		any = true;
		for (k = 0; k < n && p[k] != '\n'; k++)
			;
		line.append(reinterpret_cast<const char *>(p), k);
		if (k < n) {
			tunread(s, n - k - 1);
			return true;
		}
	}
	return any;
}

// Standard output is closed last, so that a failure to write the messages
// themselves still makes the run fail.
static int
finish(int status)
{
	if (tclose(out) != 0 && status == 0)
		status = 1;
	return status;
}

static void
copylisting(bool &bad)
{
	if ((fp2 = topen(cfg.c_str(), fp1)) == nullptr) {
		tprintf(out, "Error opening %s\n", cfg.c_str());
		return;
	}
	tprintf(out, "Proccessing:  %s\n", cfg.c_str());
	conv();
	if (terror(fp2)) {
		tprintf(out, "Error reading %s\n", cfg.c_str());
		bad = true;
	}
	tclose(fp2);
	fp2 = nullptr;
}

int
run()
{
	std::string outname;
	int paths = 0, status;
	bool bad = false;

	coninit();
	see();
	if ((fp = topen(cfgname)) == nullptr) {
		tprintf(out, "Error opening %s\n", cfgname);
		return finish(1);
	}
	while (cfgline(fp, cfg)) {
		if (!cfg.empty() && cfg[0] == '/')
			continue;
		if (paths == 0) {
			// Never truncates the configuration itself.
			if ((fp1 = tcreate(cfg.c_str(), fp)) == nullptr) {
				tprintf(out, "Error opening %s\n", cfg.c_str());
				tclose(fp);
				return finish(1);
			}
			outname = cfg;
			paths = 1;
		} else if (paths == 1) {
			header(cfg.c_str());
			paths = 2;
		} else
			copylisting(bad);
	}
	if (terror(fp)) {
		tprintf(out, "Error reading %s\n", cfgname);
		bad = true;
	}
	// No banner, no totals: they would land in a hole in an empty file.
	if (paths == 2)
		totals();
	status = tclose(fp) == 0 ? 0 : 255;
	if (fp1 != nullptr && tclose(fp1) != 0) {
		tprintf(out, "Error writing %s\n", outname.c_str());
		bad = true;
	}
	fp1 = nullptr;
	return finish(bad ? 1 : status);
}
