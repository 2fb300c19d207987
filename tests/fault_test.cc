// The run with one platform call made to fail: what it reports, the exit
// status, and what it leaves on disk.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "fakesys.h"
#include "holdsonly.h"
#include "platform/file.h"
#include "platform/newfile.h"
#include "run.h"
#include "stream/writer.h"
#include "testutil.h"

namespace {

// The tuning of the combined listing's writer in every run these tests
// start: the program's own, but where a test moves a decision for its
// fixture, and puts it back.
wtuning tune;

// Runs the whole program in `dir` in a child process, standard output
// going to `outpath` (opened with `how`: truncated, or appended to as a
// shell's >> does), with fault `f` set; the exit status. With no
// `outpath` the run starts with standard input and output closed.
int
run_with(const std::string &dir, const std::string &outpath, const sysfault &f, int how = O_TRUNC)
{
	int status = waitexit(spawnin({dir, outpath}, [&] {
		if (outpath.empty()) {
			(void)close(0);
			(void)close(1);
		} else {
			int o = open(outpath.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0600);
			if (o < 0 || dup2(o, 1) < 0)
				_exit(127);
		}
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		// No terminal: the intro goes to the file as text only.
		setenv("TERM", "dumb", 1);
		fake_fault(f);
		_exit(run(tune));
	}));
	// The fake ends a run that changed a name with a signal let
	// through: said here, as well as by the status.
	if (status == FAKE_UNHELD)
		ADD_FAILURE() << fake_unheld();
	return status;
}

// The run as run_with starts it, standard error going to `errpath`.
int
run_said(const std::string &dir, const std::string &outpath, const std::string &errpath,
    const sysfault &f)
{
	return waitexit(spawn([&] {
		int e = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (e < 0 || dup2(e, 2) < 0)
			_exit(127);
		_exit(run_with(dir, outpath, f));
	}));
}

const std::string listing = "Heading\r\nA.ZIP        123456 text\r\n";

struct merge_dir {
	tmpdir d;
	std::string out = d.path("stdout");
	merge_dir()
	{
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\nlist\r\n");
		spit(d.path("list"), listing);
	}
};

// The status says it, and standard error says why.
TEST(faults, status_shows_a_failed_close_of_the_configuration_or_standard_output)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *what;
		sysfault f;
		int status;
		const char *said;
	} cases[] = {
	    {"no fault", {}, 0, ""},
	    {"configuration close", {sysop::close, 1, "quillmtx.cfg"}, 255,
	        "quillmtx: quillmtx.cfg: Input/output error\n"},
	    {"standard output close", {sysop::close, 1, "-"}, 1,
	        "quillmtx: standard output: Input/output error\n"},
	    {"standard output write", {sysop::write, 1, "-"}, 1,
	        "quillmtx: standard output: Input/output error\n"},
	};

	for (const auto &c : cases) {
		merge_dir m;
		tmpdir e;
		EXPECT_EQ(run_said(m.d.dir, m.out, e.path("stderr"), c.f), c.status) << c.what;
		EXPECT_EQ(slurp(e.path("stderr")), c.said) << c.what;
		// The combined listing is whole all the same.
		std::string all = slurp(m.d.path("ALL.TXT"));
		EXPECT_EQ(all.size(), 732 + listing.size() + 8) << c.what;
		EXPECT_NE(all.find("Total Bytes: 123,456"), std::string::npos) << c.what;
	}
}

TEST(faults, standard_output_on_a_full_disk_fails_the_run)
{
	SKIP_UNLESS_CONFINABLE();
	merge_dir m;
	m.out = "/dev/full";
	EXPECT_EQ(run_with(m.d.dir, m.out, {}), 1);
	EXPECT_EQ(slurp(m.d.path("ALL.TXT")).size(), 732 + listing.size() + 8);
}

// The time of the run stands at bytes 328 to 343; masked, two runs'
// combined listings compare.
std::string
masked(std::string s)
{
	if (s.size() >= 344)
		s.replace(328, 16, 16, '@');
	return s;
}

const std::string one = "Area one\r\nONE.ZIP      1000 first\r\n";
const std::string two = "Area two\nTWO.ZIP       2000 second\n\x02more\n";
const std::string old = "yesterday's combined listing\r\n";

void
lay_out(const tmpdir &d, const std::string &cfg)
{
	spit(d.path("quillmtx.cfg"), cfg);
	spit(d.path("one.lst"), one);
	spit(d.path("two.lst"), two);
	spit(d.path("ALL.TXT"), old);
}

// Every call of every kind made to fail in turn, the first, the second,
// and so on until a run meets no such call: whatever fails, the run ends
// cleanly, changes none of its inputs, leaves no file behind, and either
// keeps yesterday's combined listing whole (and says why) or puts a
// finished one in its place.
// Once with the new file unnamed (O_TMPFILE), once with a named one, as
// where the file system makes no unnamed files. Each call fails also
// with the reasons the run goes on from: a rename refused (written in
// place instead), a mode the file system cannot store, a file system
// without unnamed files.
void
every_call_failing_in_turn(bool named)
{
	const std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n";
	const std::vector<sysop> ops(sysops, sysops + nsysops);
	// A writeback asked for after every few bytes, so that these short
	// listings meet it too.
	const wtuning was = tune;
	tune.writeback = 16;
	const struct {
		sysfail how;
		int err;
	} kinds[] = {{sysfail::error, EIO}, {sysfail::error, ENOSPC}, {sysfail::partial, 0},
	    {sysfail::interrupt, 0}, {sysfail::error, EPERM}, {sysfail::error, EXDEV},
	    {sysfail::error, EBUSY}, {sysfail::error, EOPNOTSUPP}};
	if (named)
		fake_also({sysop::opentmp, -1, "", EOPNOTSUPP});

	// What a run leaves when all goes well, and when a listing is
	// missing: the combined listings a failing run may leave.
	std::map<std::string, std::string> finished;
	std::string goodout;
	for (const char *skip : {"", "one.lst", "two.lst", "both"}) {
		std::string c = "ALL.TXT\r\nBoard\r\n";
		if (std::string(skip) != "one.lst" && std::string(skip) != "both")
			c += "one.lst\r\n";
		if (std::string(skip) != "two.lst" && std::string(skip) != "both")
			c += "two.lst\r\n";
		tmpdir d;
		lay_out(d, c);
		ASSERT_EQ(run_with(d.dir, d.path("stdout"), {}), 0);
		finished[skip] = masked(slurp(d.path("ALL.TXT")));
		if (*skip == '\0')
			goodout = slurp(d.path("stdout"));
	}
	const std::vector<std::string> inputs = {"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"};

	std::set<sysop> reached;
	for (sysop op : ops)
		for (const auto &k : kinds) {
			bool rw = op == sysop::read || op == sysop::pread || op == sysop::write;
			if (k.how != sysfail::error && !rw)
				continue;
			for (int n = 1; n < 1000; n++) {
				tmpdir d, o;
				lay_out(d, cfg);
				sysfault f;
				f.op = op;
				f.nth = n;
				f.err = k.err;
				f.how = k.how;
				fake_unstrike();
				int status = run_with(d.dir, o.path("stdout"), f);
				std::string said = slurp(o.path("stdout"));
				if (!fake_struck())
					break;
				reached.insert(op);
				std::string all = masked(slurp(d.path("ALL.TXT")));
				const std::string where = std::string(sysname(op)) + " how " +
				                          std::to_string(static_cast<int>(k.how)) + " err " +
				                          std::to_string(k.err) + " call " + std::to_string(n);
				auto says = [&](const char *m) { return said.find(m) != std::string::npos; };

				ASSERT_TRUE(status == 0 || status == 1 || status == 255) << where << ": " << status;
				EXPECT_EQ(slurp(d.path("quillmtx.cfg")), cfg) << where;
				EXPECT_EQ(slurp(d.path("one.lst")), one) << where;
				EXPECT_EQ(slurp(d.path("two.lst")), two) << where;
				EXPECT_TRUE(holdsonly(d.dir, inputs)) << where;
				if (k.how != sysfail::error || op == sysop::sync_file_range) {
					// Only slow, or only a hint to the system: the
					// same result.
					EXPECT_EQ(status, 0) << where;
					EXPECT_EQ(all, finished[""]) << where;
					EXPECT_EQ(said, goodout) << where;
					continue;
				}
				bool kept = all == old;
				bool done = false;
				for (const auto &e : finished)
					done |= all == e.second;
				if (says("Error reading one.lst") || says("Error reading two.lst"))
					done |= all.size() >= 732 && all.substr(0, 80) == finished[""].substr(0, 80);
				EXPECT_TRUE(kept || done) << where << ": left\n" << all;
				if (kept) {
					EXPECT_NE(status, 0) << where << ": kept the old listing but said\n" << said;
				}
				if (says("Error writing") || says("Error reading quillmtx.cfg") ||
				    says("Error opening ALL.TXT") || says("Error opening quillmtx.cfg")) {
					EXPECT_TRUE(kept) << where;
					EXPECT_EQ(status, 1) << where;
				}
				if (status == 0) {
					EXPECT_FALSE(says("Error reading") || says("Error writing")) << where;
					EXPECT_EQ(all == finished["one.lst"] || all == finished["both"],
					          says("Error opening one.lst")) << where;
				}
			}
		}
	// The fake stands in every row a merge calls. (Only a failure
	// removes a new file, so unlink is met only with two; the old
	// listing has no attributes to copy.)
	for (sysop op : {sysop::open, sysop::fcntl, sysop::read, sysop::write, sysop::fstat,
	         sysop::stat, sysop::lstat, sysop::close, sysop::fsync, sysop::rename,
	         sysop::fchmod, sysop::flistxattr, sysop::isatty, sysop::getentropy,
	         sysop::sync_file_range})
		EXPECT_EQ(reached.count(op), 1u) << sysname(op);
	EXPECT_EQ(reached.count(sysop::linkat), named ? 0u : 1u);
	fake_alone();
	tune = was;
}

TEST(faults, every_call_failing_in_turn_loses_nothing)
{
	SKIP_UNLESS_CONFINABLE();
	every_call_failing_in_turn(false);
}

TEST(faults, every_call_failing_in_turn_loses_nothing_with_a_named_new_file)
{
	SKIP_UNLESS_CONFINABLE();
	every_call_failing_in_turn(true);
}

// A new file that cannot be made for want of space (or for any fault but
// a directory the run may not write, or a file system that lets no file
// be made there) is no reason to write over the old listing in place: on
// a full disk that would lose it.
TEST(faults, new_file_refused_for_want_of_space_keeps_the_old_listing)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n";
	const struct {
		int err;
		int status;
		bool kept;
	} cases[] = {{ENOSPC, 1, true}, {EDQUOT, 1, true}, {EIO, 1, true}, {EACCES, 0, false},
	    {EPERM, 0, false}};

	for (const auto &c : cases) {
		tmpdir d;
		lay_out(d, cfg);
		sysfault f;
		f.op = sysop::newfile;
		f.nth = 1;
		f.err = c.err;
		EXPECT_EQ(run_with(d.dir, d.path("stdout"), f), c.status) << c.err;
		EXPECT_EQ(slurp(d.path("ALL.TXT")) == old, c.kept) << c.err;
		EXPECT_EQ(slurp(d.path("stdout")).find("Error opening ALL.TXT") != std::string::npos, c.kept)
		    << c.err;
	}
}

// A file system or a kernel without unnamed files says so with one of
// three reasons: each makes a named new file, which replaces the old
// listing as the unnamed one would (its inode changes), leaving nothing.
TEST(faults, no_unnamed_files_here_makes_a_named_one)
{
	SKIP_UNLESS_CONFINABLE();
	for (int err : {EOPNOTSUPP, EISDIR, EINVAL}) {
		tmpdir d;
		lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
		struct stat was;
		ASSERT_EQ(stat(d.path("ALL.TXT").c_str(), &was), 0);
		fake_also({sysop::opentmp, -1, "", err});
		int status = run_with(d.dir, d.path("stdout"), {sysop::newfile, 2, "", ENOSPC});
		fake_alone();
		// The second new file's open, the named one, is the one failed:
		// so it was made.
		EXPECT_EQ(status, 1) << err;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << err;
		fake_also({sysop::opentmp, -1, "", err});
		status = run_with(d.dir, d.path("stdout"), {});
		fake_alone();
		struct stat now;
		ASSERT_EQ(stat(d.path("ALL.TXT").c_str(), &now), 0);
		EXPECT_EQ(status, 0) << err;
		EXPECT_NE(now.st_ino, was.st_ino) << err;
		EXPECT_NE(slurp(d.path("ALL.TXT")).find("first"), std::string::npos) << err;
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg", "stdout", "two.lst"}))
		    << err;
	}
}

// The new file gets the old listing's mode and attributes, its ACL among
// them, before a byte is written: where one cannot be set on it (a run
// without the privilege for its name space), today's listing is copied
// over yesterday's, which keeps it; any other failure fails the run at
// the open, with nothing written. The old listing keeps its attribute.
TEST(faults, attribute_that_cannot_be_set_fails_the_run_or_is_kept)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		sysop op;
		int err;
		int status;
	} cases[] = {{sysop::fsetxattr, EIO, 1}, {sysop::fsetxattr, ENOSPC, 1}, {sysop::fsetxattr, EDQUOT, 1},
	    {sysop::fsetxattr, EOPNOTSUPP, 0}, {sysop::fsetxattr, EPERM, 0}, {sysop::fchmod, EROFS, 1},
	    {sysop::fchmod, EIO, 1}, {sysop::fremovexattr, EIO, 1}, {sysop::fchmod, EPERM, 0}};

	for (const auto &c : cases) {
		tmpdir d, o;
		lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
		if (setxattr(d.path("ALL.TXT").c_str(), "user.board", "area1", 5, 0) != 0)
			GTEST_SKIP() << "no user attributes here";
		struct stat was;
		ASSERT_EQ(stat(d.path("ALL.TXT").c_str(), &was), 0);
		int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {c.op, 1, newfile, c.err});
		const std::string where = std::string(sysname(c.op)) + " " + strerror(c.err);
		EXPECT_EQ(status, c.status) << where;
		EXPECT_EQ(slurp(d.path("ALL.TXT")) == old, c.status != 0) << where;
		EXPECT_EQ(slurp(o.path("stderr")),
		    c.status != 0 ? "quillmtx: quillmtx.cfg:1: ALL.TXT: " + std::string(strerror(c.err)) + "\n" : "")
		    << where;
		if (c.status != 0) {
			EXPECT_NE(slurp(o.path("stdout")).find("Error opening ALL.TXT"), std::string::npos) << where;
		}
		char v[16] = {};
		EXPECT_EQ(getxattr(d.path("ALL.TXT").c_str(), "user.board", v, sizeof v), 5) << where;
		// Copied over, when it was not replaced: the same file.
		struct stat now;
		ASSERT_EQ(stat(d.path("ALL.TXT").c_str(), &now), 0);
		EXPECT_EQ(now.st_ino, was.st_ino) << where;
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"})) << where;
	}
}

// Why a listing could not be read is the system's own reason, whatever
// it is, and the first one met: a close that fails after the read did
// tells nothing new. The same for the configuration's reads.
TEST(faults, read_failure_says_its_own_reason)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *file;
		int err;
		bool closetoo;
	} cases[] = {
	    {"one.lst", EIO, false}, {"one.lst", EISDIR, false}, {"one.lst", EACCES, false},
	    {"one.lst", ENOMEM, false}, {"one.lst", EACCES, true}, {"one.lst", ENOMEM, true},
	    {"quillmtx.cfg", EISDIR, false}, {"quillmtx.cfg", ENOMEM, false},
	};

	for (const auto &c : cases) {
		tmpdir d, o;
		lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n");
		if (c.closetoo)
			fake_also({sysop::close, 1, c.file, EIO});
		int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {sysop::read, 1, c.file, c.err});
		fake_alone();
		const std::string where = std::string(c.file) + " " + strerror(c.err) + (c.closetoo ? ", close too" : "");
		EXPECT_EQ(status, 1) << where;
		EXPECT_NE(slurp(o.path("stdout")).find("Error reading " + std::string(c.file) + "\r\n"), std::string::npos)
		    << where;
		EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: " + std::string(c.file) + ": " + strerror(c.err) + "\n")
		    << where;
	}
}

// The hints that look at the folder (its name, for a missing
// configuration; the names in it, for a listing missing in these
// capitals) are left out when the look fails, and the reason is told
// all the same: the run ends as it would have.
TEST(faults, hint_whose_look_fails_is_left_out)
{
	SKIP_UNLESS_CONFINABLE();
	char *cwd;
	const struct {
		const char *cfg;	// none: no configuration
		sysop op;
		int nth;
		int status;
		std::string said;	// after "quillmtx: quillmtx.cfg"
	} cases[] = {
	    {nullptr, sysop::getcwd, 0, 1, ": No such file or directory in the current directory, "},
	    {nullptr, sysop::getcwd, 1, 1, ": No such file or directory in the current directory\n"},
	    {"ALL.TXT\r\nBoard\r\nONE.LST\r\n", sysop::opendir, 0, 0,
	        ":3: ONE.LST: No such file or directory (one.lst is there, but names are case-sensitive)\n"},
	    {"ALL.TXT\r\nBoard\r\nONE.LST\r\n", sysop::opendir, 1, 0, ":3: ONE.LST: No such file or directory\n"},
	    {"ALL.TXT\r\nBoard\r\nONE.LST\r\n", sysop::readdir, 1, 0, ":3: ONE.LST: No such file or directory\n"},
	};

	for (const auto &c : cases) {
		tmpdir d, o;
		lay_out(d, c.cfg != nullptr ? c.cfg : "");
		if (c.cfg == nullptr) {
			ASSERT_EQ(unlink(d.path("quillmtx.cfg").c_str()), 0);
		}
		int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {c.op, c.nth, "", ENOMEM});
		const std::string where = std::string(sysname(c.op)) + " " + std::to_string(c.nth);
		std::string said = "quillmtx: quillmtx.cfg" + c.said;
		if (c.said.back() == ' ' && (cwd = realpath(d.dir.c_str(), nullptr)) != nullptr) {
			said += std::string(cwd) + "\n";
			free(cwd);
		}
		EXPECT_EQ(status, c.status) << where;
		EXPECT_EQ(slurp(o.path("stderr")), said) << where;
		EXPECT_EQ(slurp(d.path("one.lst")), one) << where;
	}
}

// A listing that cannot be opened is skipped, status unchanged, where its
// name is no file the sysop has to read (not there, not theirs to read,
// no file); for any other reason (out of descriptors or memory, a disk's
// fault) the run fails at once: no listing after it is copied, yesterday's
// combined listing stays byte for byte, and no file is left. The open of
// the listing fails, or the look at what it opened.
TEST(faults, listing_that_cannot_be_opened_is_skipped_or_ends_the_run)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n";
	const struct {
		sysop op;
		const char *file;
		int err;
		bool skipped;
	} cases[] = {
	    {sysop::open, "one.lst", ENOENT, true}, {sysop::open, "one.lst", ENOTDIR, true},
	    {sysop::open, "one.lst", EACCES, true}, {sysop::open, "one.lst", EPERM, true},
	    {sysop::open, "one.lst", EISDIR, true}, {sysop::open, "one.lst", ELOOP, true},
	    {sysop::open, "one.lst", ENAMETOOLONG, true},
	    {sysop::open, "one.lst", EMFILE, false}, {sysop::open, "one.lst", ENFILE, false},
	    {sysop::open, "one.lst", ENOMEM, false}, {sysop::open, "one.lst", EIO, false},
	    {sysop::open, "one.lst", EWOULDBLOCK, false}, {sysop::open, "one.lst", EBUSY, false},
	    {sysop::open, "one.lst", ETXTBSY, false}, {sysop::open, "one.lst", ENXIO, false},
	    {sysop::open, "one.lst", EOVERFLOW, false}, {sysop::open, "one.lst", EFBIG, false},
	    {sysop::fstat, "one.lst", EIO, false}, {sysop::fstat, "one.lst", ENOMEM, false},
	    // After a listing was copied: the run fails all the same.
	    {sysop::open, "two.lst", EMFILE, false}, {sysop::open, "two.lst", ENOENT, true},
	};

	std::string intro;
	{
		tmpdir d, o;
		lay_out(d, cfg);
		ASSERT_EQ(run_with(d.dir, o.path("stdout"), {}), 0);
		intro = slurp(o.path("stdout"));
		ASSERT_NE(intro.find("Proccessing:  one.lst"), std::string::npos);
		intro.erase(intro.find("Proccessing:  one.lst"));
	}
	const std::vector<std::string> inputs = {"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"};
	for (bool named : {false, true})
		for (const auto &c : cases) {
			tmpdir d, o;
			lay_out(d, cfg);
			const bool first = std::string(c.file) == "one.lst";
			const std::string where = std::string(sysname(c.op)) + " " + c.file + " " + strerror(c.err) +
			                          (named ? ", named new file" : "");
			if (named)
				fake_also({sysop::opentmp, -1, "", EOPNOTSUPP});
			int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {c.op, 1, c.file, c.err});
			fake_alone();
			std::string said = intro + (first ? "" : "Proccessing:  one.lst\r\n") + "Error opening " + c.file + "\r\n";
			if (c.skipped && first)
				said += "Proccessing:  two.lst\r\n";
			EXPECT_EQ(status, c.skipped ? 0 : 1) << where;
			EXPECT_EQ(slurp(o.path("stdout")), said) << where;
			EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: quillmtx.cfg:" + std::string(first ? "3" : "4") + ": " +
			                                       c.file + ": " + strerror(c.err) + "\n")
			    << where;
			EXPECT_EQ(listdir(d.dir), inputs) << where;
			std::string all = slurp(d.path("ALL.TXT"));
			if (!c.skipped) {
				EXPECT_EQ(all, old) << where;
				continue;
			}
			EXPECT_EQ(all.find("first") != std::string::npos, !first) << where;
			EXPECT_EQ(all.find("second") != std::string::npos, first) << where;
		}
}

// A listing opened that is no regular file fails with no errno of the
// system's: skipped, whatever errno a failure before it left (here the
// title's look at whether it names a file, a failure the run lets pass).
TEST(faults, listing_that_is_no_regular_file_is_skipped_whatever_errno_was_left)
{
	SKIP_UNLESS_CONFINABLE();
	for (const char *what : {"directory", "fifo"}) {
		tmpdir d, o;
		lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n");
		ASSERT_EQ(unlink(d.path("one.lst").c_str()), 0);
		ASSERT_EQ(std::string(what) == "fifo" ? mkfifo(d.path("one.lst").c_str(), 0600) : mkdir(d.path("one.lst").c_str(), 0700), 0);
		EXPECT_EQ(run_said(d.dir, o.path("stdout"), o.path("stderr"), {sysop::stat, 1, "Board", EMFILE}), 0) << what;
		EXPECT_NE(slurp(o.path("stdout")).find("Error opening one.lst\r\nProccessing:  two.lst\r\n"), std::string::npos) << what;
		EXPECT_EQ(slurp(o.path("stderr")), std::string("quillmtx: quillmtx.cfg:3: one.lst: ") +
		                                       (std::string(what) == "fifo" ? "is not a regular file" : "is a directory") + "\n")
		    << what;
		EXPECT_NE(slurp(d.path("ALL.TXT")).find("second"), std::string::npos) << what;
	}
}

// Started with standard error closed (2>&-), alone or with standard
// output (>&- 2>&-): the files the run opens take the lowest descriptors,
// the configuration and yesterday's combined listing among them (with
// both closed, those are 1 and 2). Standard error is closed all the same,
// so a reason the run gives goes nowhere: never into today's listing,
// nor into yesterday's, which a run that fails keeps byte for byte.
TEST(faults, closed_standard_error_is_never_the_new_file)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		bool outtoo;	// standard output closed too
		sysfault f;
		bool kept;	// the run fails, and yesterday's listing stays
	} cases[] = {
	    {true, {}, false}, {false, {}, false},
	    {true, {sysop::fsync, 1, newfile, EIO}, true}, {false, {sysop::fsync, 1, newfile, EIO}, true},
	    {true, {sysop::write, 1, newfile, ENOSPC}, true},
	};

	for (const auto &c : cases) {
		tmpdir d;
		lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\nmissing.lst\r\n");
		int status = waitexit(spawnin({d.dir}, [&] {
			int o = open("/dev/null", O_WRONLY | O_CLOEXEC);
			if (o < 0 || (c.outtoo ? close(1) : dup2(o, 1)) < 0 || chdir(d.dir.c_str()) != 0)
				_exit(127);
			(void)close(o);
			(void)close(2);
			setenv("TERM", "dumb", 1);
			fake_fault(c.f);
			_exit(run(tune));
		}));
		const std::string where = std::string(c.outtoo ? ">&- 2>&-" : "2>&-") + (c.kept ? ", failing" : "");
		std::string all = slurp(d.path("ALL.TXT"));
		if (c.kept) {
			EXPECT_EQ(status, 1) << where;
			EXPECT_EQ(all, old) << where;
		} else {
			EXPECT_NE(all.find("first"), std::string::npos) << where << ": status " << status << "\n" << all;
			EXPECT_EQ(all.find("quillmtx"), std::string::npos) << where << "\n" << all;
			EXPECT_EQ(all.find("missing.lst"), std::string::npos) << where << "\n" << all;
		}
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"})) << where;
	}
}

// Standard output appended (>>) to a combined listing that is written in
// place, since it has another link: refused before anything is changed.
TEST(faults, output_appended_to_as_standard_output_is_refused_untouched)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d;
	lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
	ASSERT_EQ(link(d.path("ALL.TXT").c_str(), d.path("OTHER.TXT").c_str()), 0);

	EXPECT_EQ(run_with(d.dir, d.path("ALL.TXT"), {}, O_APPEND), 1);
	std::string all = slurp(d.path("ALL.TXT"));
	EXPECT_EQ(all.substr(0, old.size()), old);
	EXPECT_NE(all.find("Error opening ALL.TXT\r\n", old.size()), std::string::npos);
}

// Started with standard input and output closed, the configuration takes
// descriptor 0 and the new file 1, where the messages go: refused, rather
// than messages in the middle of the listing once their buffer fills.
TEST(faults, new_file_in_place_of_closed_standard_output_is_refused)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d;
	std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\n";
	for (int i = 0; i < 20000; i++)
		cfg += "missing.lst\r\n";
	lay_out(d, cfg);

	EXPECT_EQ(run_with(d.dir, "", {}), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"}));
}

// A read error in the middle of a line: the part read is no line, and
// names nothing the run may open. Here the part of the first line names
// a folder, which the combined listing's open would refuse at once, and
// the part of a listing line names a listing that is there. The run
// fails for the read, and yesterday's listing stays.
TEST(faults, first_line_cut_by_a_read_error_opens_nothing)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *what;
		std::string before;	// the lines before the one cut
		std::string cut;	// what the first read holds of it
		std::string rest;
	} cases[] = {
	    {"the combined listing's line", "", "ALL", ".TXT\r\nBoard\r\none.lst\r\n"},
	    {"a listing's line", "ALL.TXT\r\nBoard\r\n", "one", ".lst\r\n"},
	};

	for (const auto &c : cases) {
		tmpdir d;
		// The first read, of BUFSIZE bytes, ends after the part.
		std::string pad = "/" + std::string(BUFSIZE - c.before.size() - c.cut.size() - 2, 'x') + "\n";
		lay_out(d, c.before + pad + c.cut + c.rest);
		ASSERT_EQ(mkdir(d.path("ALL").c_str(), 0755), 0);
		spit(d.path("one"), "Area one\r\nCUT.ZIP      1000 the part's own\r\n");
		sysfault f;
		f.op = sysop::read;
		f.nth = 2;
		f.file = "quillmtx.cfg";

		EXPECT_EQ(run_with(d.dir, d.path("stdout"), f), 1) << c.what;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << c.what;
		std::string said = slurp(d.path("stdout"));
		EXPECT_NE(said.find("Error reading quillmtx.cfg"), std::string::npos) << c.what;
		EXPECT_EQ(said.find("ing ALL\r\n"), std::string::npos) << c.what << ":\n" << said;
		EXPECT_EQ(said.find("ing:  one\r\n"), std::string::npos) << c.what << ":\n" << said;
	}
}

// Every new file refused, beside the listing and in the temporary
// folder: the combined listing is written in place from the start.
const sysfault nonew = {sysop::opentmp, -1, "", EACCES};

// What the run says when every folder refuses its new file: beside it,
// $TMPDIR where the tests have one, /var/tmp and /tmp.
std::string
inplacesaid()
{
	const char *t = getenv("TMPDIR");
	const std::string no = " (" + std::string(strerror(EACCES)) + ")";
	return "quillmtx: quillmtx.cfg:1: ALL.TXT: no new file could be made beside it" + no +
	    (t != nullptr && t[0] == '/' ? ", in " + std::string(t) + no : "") + ", in /var/tmp" + no + " or in /tmp" + no +
	    ": written in place\n";
}

// Reads of the configuration that come back short, a few bytes at a
// time, as on some network and FUSE file systems: the run reads it ahead and then again from the start, and the
// second reading must end where the file does, not at its first short
// read. Each way of putting the listing in place, CR LF and LF lines.
TEST(faults, configuration_read_in_pieces_is_read_whole_twice)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *way;
		sysfail how;
		bool inplace, linked;
		const char *cfg;
	} cases[] = {
	    {"in place, a few bytes", sysfail::dribble, true, false, "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n"},
	    {"in place, a few bytes, LF", sysfail::dribble, true, false, "ALL.TXT\nBoard\n// x\none.lst\ntwo.lst"},
	    {"replaced, a few bytes", sysfail::dribble, false, false, "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n"},
	    {"copied, a few bytes", sysfail::dribble, false, true, "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n"},
	};

	for (const auto &c : cases) {
		std::string want;
		{
			tmpdir d, o;
			lay_out(d, c.cfg);
			ASSERT_EQ(run_with(d.dir, o.path("stdout"), {}), 0) << c.way;
			want = masked(slurp(d.path("ALL.TXT")));
		}
		tmpdir d, o;
		lay_out(d, c.cfg);
		if (c.linked) {
			ASSERT_EQ(link(d.path("ALL.TXT").c_str(), d.path("OTHER.TXT").c_str()), 0);
		}
		if (c.inplace)
			fake_also(nonew);
		sysfault f;
		f.op = sysop::read;
		f.nth = -1;
		f.file = "quillmtx.cfg";
		f.how = c.how;
		fake_unstrike();
		int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), f);
		fake_alone();
		EXPECT_TRUE(fake_struck()) << c.way;
		EXPECT_EQ(status, 0) << c.way;
		EXPECT_EQ(masked(slurp(d.path("ALL.TXT"))), want) << c.way;
		std::string said = slurp(o.path("stdout"));
		EXPECT_NE(said.find("Proccessing:  one.lst\r\nProccessing:  two.lst\r\n"), std::string::npos) << c.way;
		EXPECT_EQ(slurp(o.path("stderr")), c.inplace ? inplacesaid() : "") << c.way;
	}
}

// Written in place from the start, the listing keeps nothing of
// yesterday's once it is emptied, so the configuration is read to its
// end first, and read again: each of its reads failing in turn. Where
// the values come after a long comment, every read is over before the
// listing is emptied (the second finds the first line, the fourth puts
// the reader back after the read ahead); where they come first, the
// second read is the read ahead's, and only the last one, past the last
// listing, comes after the listing was begun: that run fails, leaving a
// part, as any failure in place does.
TEST(faults, configuration_read_failing_in_place_keeps_yesterday_s_listing)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string pad = [] {
		std::string s;
		while (s.size() < BUFSIZE + BUFSIZE / 4)
			s += "// a comment long enough that the configuration takes two reads\r\n";
		return s;
	}();
	const std::string values = "ALL.TXT\r\nBoard\r\none.lst\r\ntwo.lst\r\n";
	const struct {
		const char *layout;
		std::string cfg;
		int lost;	// the read whose failure comes too late, 0: none
	} layouts[] = {
	    {"values after the comments", pad + values, 0},
	    {"values first", values + pad, 4},
	};

	for (const auto &l : layouts) {
		int n = 1;
		for (; n < 20; n++) {
			tmpdir d, o;
			lay_out(d, l.cfg);
			fake_also(nonew);
			fake_unstrike();
			int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {sysop::read, n, "quillmtx.cfg", EIO});
			fake_alone();
			if (!fake_struck())
				break;
			const std::string where = std::string(l.layout) + ", read " + std::to_string(n);
			std::string said = slurp(o.path("stdout")), why = slurp(o.path("stderr"));
			EXPECT_EQ(status, 1) << where;
			EXPECT_EQ(said.substr(said.size() - std::min<size_t>(said.size(), 28)), "Error reading quillmtx.cfg\r\n")
			    << where;
			EXPECT_EQ(why, (n == l.lost ? inplacesaid() : "") + "quillmtx: quillmtx.cfg: Input/output error\n")
			    << where;
			EXPECT_EQ(slurp(d.path("quillmtx.cfg")), l.cfg) << where;
			EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"}))
			    << where;
			if (n != l.lost) {
				EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
				EXPECT_EQ(said.find("Proccessing"), std::string::npos) << where;
			} else {
				EXPECT_NE(slurp(d.path("ALL.TXT")).find("TWO.ZIP"), std::string::npos) << where;
			}
		}
		// Two reads for each reading.
		EXPECT_EQ(n, 5) << l.layout;
	}
}

}	// namespace

namespace {

ino_t
inode(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

const sysfault named_only = {sysop::opentmp, -1, "", EOPNOTSUPP};

// A rename refused although the new file could be made (another user's
// file in a sticky directory, a bind-mounted file, another file system):
// the finished listing is written over the old one in place, rather than
// failing every night. Any other failure keeps the old listing.
TEST(faults, refused_rename_writes_in_place)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\n";
	const struct {
		int err;
		bool inplace;
	} cases[] = {{EPERM, true}, {EBUSY, true}, {EXDEV, true}, {EACCES, true}, {EIO, false},
	    {ENOSPC, false}};

	for (bool named : {false, true})
		for (const auto &c : cases) {
			tmpdir d;
			lay_out(d, cfg);
			ino_t was = inode(d.path("ALL.TXT"));
			if (named)
				fake_also(named_only);
			sysfault f;
			f.op = sysop::rename;
			f.nth = 1;
			f.err = c.err;
			int status = run_with(d.dir, d.path("stdout"), f);
			fake_alone();
			std::string all = slurp(d.path("ALL.TXT"));
			const std::string where = std::to_string(c.err) + (named ? " named" : "");
			EXPECT_EQ(status, c.inplace ? 0 : 1) << where;
			EXPECT_EQ(inode(d.path("ALL.TXT")), was) << where;
			if (c.inplace) {
				EXPECT_NE(all.find("first"), std::string::npos) << where;
			} else {
				EXPECT_EQ(all, old) << where;
			}
			EXPECT_EQ(slurp(d.path("stdout")).find("Error writing ALL.TXT") != std::string::npos,
			          !c.inplace) << where;
			EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg", "stdout", "two.lst"}))
			    << where;
		}
}

// A file system that stores no modes refuses the chmod: the run goes on,
// as cp -p does. Any other refusal fails it, and the old listing stays.
TEST(faults, mode_the_file_system_cannot_store_is_no_failure)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		int err;
		int status;
	} cases[] = {{EOPNOTSUPP, 0}, {ENOSYS, 0}, {EPERM, 0}, {EIO, 1}};

	for (const auto &c : cases) {
		tmpdir d;
		lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
		EXPECT_EQ(run_with(d.dir, d.path("stdout"), {sysop::fchmod, 1, "", c.err}), c.status) << c.err;
		EXPECT_EQ(slurp(d.path("ALL.TXT")) == old, c.status != 0) << c.err;
	}
}

// A sync that fails (the data may not be on the disk) fails the run
// before the rename: yesterday's listing stays.
TEST(faults, failed_sync_keeps_the_old_listing)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d;
	lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
	EXPECT_EQ(run_with(d.dir, d.path("stdout"), {sysop::fsync, 1, newfile, EIO}), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_NE(slurp(d.path("stdout")).find("Error writing ALL.TXT"), std::string::npos);
	EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg", "stdout", "two.lst"}));
}

// A named new file whose removal is refused stays, but empty: a failed
// run on a large listing leaves no hundreds of megabytes behind.
TEST(faults, new_file_that_cannot_be_removed_is_emptied)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d;
	lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
	fake_also(named_only);
	fake_also({sysop::unlink, -1, "", EIO});
	int status = run_with(d.dir, d.path("stdout"), {sysop::fsync, 1, newfile, EIO});
	fake_alone();
	EXPECT_EQ(status, 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	std::vector<std::string> left = listdir(d.dir);
	ASSERT_EQ(left.size(), 6u);
	for (const auto &n : left) {
		if (n.compare(0, 8, "ALL.TXT.") == 0) {
			EXPECT_EQ(slurp(d.path(n)), "") << n;
		}
	}
}

// A name with no room for a suffix of seven bytes is replaced all the
// same (the unnamed file needs no name; a named one takes a short one),
// so a failing run keeps yesterday's listing rather than having written
// over it in place.
TEST(faults, name_too_long_for_a_suffix_is_replaced_safely)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string name = std::string(252, 'L');
	for (bool named : {false, true}) {
		tmpdir d;
		lay_out(d, name + "\r\nBoard\r\none.lst\r\n");
		spit(d.path(name), old);
		ino_t was = inode(d.path(name));
		if (named)
			fake_also(named_only);
		EXPECT_EQ(run_with(d.dir, d.path("stdout"), {}), 0) << named;
		EXPECT_NE(inode(d.path(name)), was) << named;
		spit(d.path(name), old);
		EXPECT_EQ(run_with(d.dir, d.path("stdout"), {sysop::write, 1, newfile, ENOSPC}), 1) << named;
		fake_alone();
		EXPECT_EQ(slurp(d.path(name)), old) << named;
		EXPECT_EQ(listdir(d.dir).size(), 6u) << named;
	}
}

// The old listing's extended attributes and ACL go with it to the new
// one; a new listing gets the directory's default ACL.
TEST(faults, attributes_and_acl_are_kept_and_default_acl_honoured)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d;
	lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
	if (setxattr(d.path("ALL.TXT").c_str(), "user.board", "area1", 5, 0) != 0)
		GTEST_SKIP() << "no user attributes here";
	ASSERT_EQ(run_with(d.dir, d.path("stdout"), {}), 0);
	char v[16] = {};
	EXPECT_EQ(getxattr(d.path("ALL.TXT").c_str(), "user.board", v, sizeof v), 5);
	EXPECT_STREQ(v, "area1");

	if (system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0)
		GTEST_SKIP() << "no setfacl";
	ASSERT_EQ(system(("setfacl -m u:nobody:r " + d.path("ALL.TXT")).c_str()), 0);
	ASSERT_EQ(run_with(d.dir, d.path("stdout"), {}), 0);
	EXPECT_EQ(system(("getfacl -p " + d.path("ALL.TXT") + " | grep -qx user:nobody:r--").c_str()), 0);

	tmpdir e;
	lay_out(e, "NEW.TXT\r\nBoard\r\none.lst\r\n");
	ASSERT_EQ(system(("setfacl -d -m u::rw,g::rw,o::r " + e.dir).c_str()), 0);
	mode_t mask = umask(022);
	int status = run_with(e.dir, e.path("stdout"), {});
	umask(mask);
	ASSERT_EQ(status, 0);
	struct stat st;
	ASSERT_EQ(stat(e.path("NEW.TXT").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// Starts the whole run in a child, in `d`, on one sparse listing of
// `size` bytes of zeros (far more than a run copies before a test stops
// it, at no cost on the disk) over yesterday's combined listing, with
// the faults that `faults` sets; standard output goes nowhere. Every
// signal is at its default and let through, whatever the tests were
// started with (spawnin sees to that: a background job of a shell
// ignores SIGINT), and the run makes no core dump. The pid.
pid_t
start_big(const tmpdir &d, off_t size, const std::function<void()> &faults,
    const std::vector<std::string> &writable = {})
{
	spit(d.path("quillmtx.cfg"), "ALL.TXT\nBoard\nbig.lst\n");
	spit(d.path("ALL.TXT"), old);
	int fd = open(d.path("big.lst").c_str(), O_WRONLY | O_CREAT, 0644);
	if (fd < 0 || ftruncate(fd, size) != 0)
		return -1;
	close(fd);
	std::vector<std::string> dirs = {d.dir};
	dirs.insert(dirs.end(), writable.begin(), writable.end());
	return spawnin(dirs, [&] {
		int o = open("/dev/null", O_RDWR);
		if (o < 0 || dup2(o, 1) < 0 || chdir(d.dir.c_str()) != 0 || prctl(PR_SET_DUMPABLE, 0) != 0)
			_exit(127);
		setenv("TERM", "dumb", 1);
		fake_alone();
		faults();
		_exit(run(tune));
	});
}

// start_big on 8 GiB, and waits until the run has written to its new
// file: *wrote says whether it did before it ended. The pid.
pid_t
start_writing(const tmpdir &d, const std::function<void()> &faults, bool *wrote,
    const std::vector<std::string> &writable = {})
{
	int ready[2];
	char c;

	*wrote = false;
	if (pipe(ready) != 0)
		return -1;
	pid_t pid = start_big(d, off_t(1) << 33, [&] {
		(void)close(ready[0]);
		faults();
		fake_tell(sysop::write, newfile, ready[1]);
	}, writable);
	(void)close(ready[1]);
	*wrote = pid > 0 && read(ready[0], &c, 1) == 1;
	(void)close(ready[0]);
	return pid;
}

// Where the new file has a name, every signal that would end the run
// removes it first, also when a second one follows at once (a double
// Ctrl-C, timeout's second signal); and the run dies of the signal. The
// signals of a program's own faults too, sent from outside: a crash
// leaves no file either. Each is sent once the run has written to the
// new file, as the run says through a pipe.
TEST(faults, signals_leave_no_named_new_file)
{
	SKIP_UNLESS_CONFINABLE();
	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
	         SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGABRT, SIGSEGV,
	         SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
		for (int round = 0; round < 4; round++) {
			tmpdir d;
			bool started;
			pid_t pid = start_writing(d, [] { fake_also(named_only); }, &started);
			ASSERT_GT(pid, 0);
			if (!started)
				kill(pid, SIGKILL);
			ASSERT_TRUE(started) << "the run ended before it wrote its new file";
			// An emulator keeps some real-time signals for itself, and
			// cannot send them.
			if (kill(pid, sig) != 0) {
				kill(pid, SIGKILL);
				(void)waitpid(pid, nullptr, 0);
				std::printf("signal %d cannot be sent here: %s\n", sig, strerror(errno));
				break;
			}
			kill(pid, round % 2 == 0 ? sig : SIGTERM);
			int status = 0;
			ASSERT_EQ(waitpid(pid, &status, 0), pid);
			// Dead of the first signal (or of the second, when both
			// came before the first was taken).
			EXPECT_TRUE(WIFSIGNALED(status) &&
			            (WTERMSIG(status) == sig || (round % 2 != 0 && WTERMSIG(status) == SIGTERM)))
			    << "signal " << sig << " status " << status;
			EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << sig;
			EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "big.lst", "quillmtx.cfg"}))
			    << "signal " << sig << " round " << round;
		}
}

// While it is written, the new file that replaces a listing shows no
// more than yesterday's did: beside it, it has the old one's mode, given
// before the first byte, named or not, whatever the umask of the run
// (which would open a private listing to others); in the temporary
// folder, where it is copied over the old one and never takes its mode,
// it is the owner's alone. Looked at once the run has written to it,
// through the run's own descriptors for the unnamed one.
TEST(faults, new_file_shows_no_more_than_the_old_while_it_is_written)
{
	const struct {
		const char *what;
		bool named, away;
	} cases[] = {{"unnamed", false, false}, {"named", true, false}, {"in the temporary folder", false, true}};
	std::string left;

	SKIP_UNLESS_CONFINABLE();
	for (const auto &c : cases) {
		// A file without a name is found among the run's descriptors.
		if (!c.named && !procmounted()) {
			left += std::string(left.empty() ? "" : ", ") + c.what + " (no /proc mounted)";
			continue;
		}
		tmpdir d, t;
		bool started;
		pid_t pid = start_writing(d, [&] {
			(void)umask(0);
			(void)chmod(d.path("ALL.TXT").c_str(), 0640);
			if (c.named)
				fake_also(named_only);
			if (c.away) {
				setenv("TMPDIR", t.dir.c_str(), 1);
				fake_also({sysop::opentmp, -1, ".", EACCES});
			}
		}, &started, {t.dir});
		ASSERT_GT(pid, 0);
		std::vector<unsigned> modes;
		struct stat st;
		if (c.named) {
			for (const auto &n : listdir(d.dir))
				if (n.compare(0, 8, "ALL.TXT.") == 0 && stat(d.path(n).c_str(), &st) == 0)
					modes.push_back(st.st_mode & 07777);
		} else {
			const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
			// An ordinary user's run, in a user namespace of its own,
			// is not the user's to look into.
			DIR *probe = opendir(fds.c_str());
			if (probe == nullptr) {
				left += std::string(left.empty() ? "" : ", ") + c.what + " (" + fds + ": " +
				        strerror(errno) + ")";
				kill(pid, SIGKILL);
				(void)waitexit(pid);
				continue;
			}
			(void)closedir(probe);
			for (const auto &n : listdir(fds))
				if (stat((fds + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
					modes.push_back(st.st_mode & 07777);
		}
		kill(pid, SIGTERM);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(started) << "the run ended before it wrote its new file";
		// The run's own descriptor of the unnamed file and its copy.
		ASSERT_FALSE(modes.empty()) << c.what;
		for (unsigned m : modes)
			EXPECT_EQ(m, c.away ? 0600u : 0640u) << c.what;
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "big.lst", "quillmtx.cfg"})) << c.what;
		EXPECT_TRUE(holdsonly(t.dir, {})) << c.what;
	}
	if (!left.empty())
		GTEST_SKIP() << left << ": the run's descriptors cannot be seen in /proc";
}

// The fake's own check of the masks, where a name is made: every thread
// of the process must hold every signal, not the calling one alone. A
// thread that lets them through (as the writer's does the signals of its
// own faults) is caught, and only then.
TEST(faults, name_made_beside_a_thread_that_lets_signals_through_is_caught)
{
	if (!fake_seesthreads())
		GTEST_SKIP() << "no /proc of this machine's threads";
	for (bool heldthere : {false, true}) {
		tmpdir d;
		fake_unstrike();
		int status = waitexit(spawn([&] {
			sigset_t all, old;
			sigfillset(&all);
			if (heldthere)
				(void)sigprocmask(SIG_BLOCK, &all, &old);
			// The thread says it runs: until then it may hold every
			// signal, as the C library starts a thread.
			int go[2], up[2];
			char c;
			if (pipe(go) != 0 || pipe(up) != 0)
				_exit(127);
			std::thread t([&] {
				char b;
				(void)!write(up[1], "", 1);
				(void)!read(go[0], &b, 1);
			});
			if (read(up[0], &c, 1) != 1)
				_exit(127);
			(void)sigprocmask(SIG_BLOCK, &all, &old);
			fake_also(named_only);
			int fd;
			sys_newfile *nf = sys_newfile_create(d.path("ALL.TXT").c_str(), nullptr, &fd, nullptr, true);
			int made = nf != nullptr ? 0 : 1;
			if (nf != nullptr) {
				(void)close(fd);
				(void)sys_newfile_drop(nf);
			}
			(void)!write(go[1], "", 1);
			t.join();
			_exit(made);
		}));
		EXPECT_EQ(status, heldthere ? 0 : int(FAKE_UNHELD)) << heldthere;
		EXPECT_EQ(fake_unheld().find("fakesys: open of (new file) with signal 1 let through by thread ") == 0,
		          !heldthere) << fake_unheld();
	}
}

// The temporary names are six characters of digits and small letters
// after the listing's name and a dot, never the same twice in a row:
// from the system's random bytes, and where it gives none, from the
// clock and a count.
TEST(faults, temporary_names_are_fresh_with_or_without_the_system_s_random_bytes)
{
	for (bool entropy : {true, false}) {
		tmpdir d;
		const std::string path = d.path("ALL.TXT");
		std::set<std::string> names;
		fake_alone();
		fake_also(named_only);
		fake_unstrike();
		fake_fault({sysop::getentropy, entropy ? 0 : -1, "", ENOSYS});
		for (int i = 0; i < 200; i++) {
			int fd;
			sys_newfile *nf = sys_newfile_create(path.c_str(), nullptr, &fd, nullptr, true);
			ASSERT_NE(nf, nullptr) << entropy << " " << i << ": " << strerror(errno);
			std::string name = fake_tempname();
			(void)close(fd);
			ASSERT_EQ(sys_newfile_drop(nf), 0);
			ASSERT_EQ(name.size(), path.size() + 7) << name;
			EXPECT_EQ(name.compare(0, path.size() + 1, path + "."), 0) << name;
			EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", path.size() + 1),
			          std::string::npos) << name;
			names.insert(name);
		}
		EXPECT_EQ(fake_struck(), !entropy);
		fake_alone();
		// Of 36 to the sixth, two alike would be a fault, not chance.
		EXPECT_EQ(names.size(), 200u) << entropy;
		EXPECT_TRUE(holdsonly(d.dir, {})) << entropy;
	}
}

}	// namespace

// A listing of several write buffers: the combined listing's writes come
// from the writer's thread, with buffers queued behind the one it
// writes, while the run reads on; or, on one processor, from the run
// itself. Each write failing in turn (or only slow) must end the run as
// a failure found at once does: the old listing kept and the failure
// said, or, for a short or interrupted write, the same finished listing.
// Each early writeback failing in turn changes nothing, nor does each
// read of the long listing coming short or interrupted: only a short read
// at the listing's end is its end.
TEST(faults, each_write_of_a_long_listing_failing_in_turn)
{
	SKIP_UNLESS_CONFINABLE();
	const wtuning was = tune;
	tune.threadafter = 0;
	tune.writeback = BUFSIZE / 4;
	// The waits for the disk beside the writes, wherever the fixture is.
	tune.flushinmemory = true;
	for (int cpus : {2, 1}) {
	tune.cpus = cpus;
	std::string big = "Heading\n";
	for (int i = 0; big.size() < 5 * BUFSIZE / 2; i++)
		big += "F" + std::to_string(i) + ".ZIP       " + std::to_string(1000 + i % 9000) + " a file\n";
	const std::string cfg = "ALL.TXT\r\nBoard\r\nbig.lst\r\none.lst\r\n";
	auto layout = [&](const tmpdir &d) {
		spit(d.path("quillmtx.cfg"), cfg);
		spit(d.path("big.lst"), big);
		spit(d.path("one.lst"), one);
		spit(d.path("ALL.TXT"), old);
	};
	std::string finished, goodout;
	{
		tmpdir d, o;
		layout(d);
		ASSERT_EQ(run_with(d.dir, o.path("stdout"), {}), 0);
		finished = masked(slurp(d.path("ALL.TXT")));
		goodout = slurp(o.path("stdout"));
	}
	const struct {
		sysop op;
		sysfail how;
		int err;
	} kinds[] = {{sysop::write, sysfail::error, EIO}, {sysop::write, sysfail::error, ENOSPC},
	    {sysop::write, sysfail::partial, 0}, {sysop::write, sysfail::interrupt, 0},
	    {sysop::sync_file_range, sysfail::error, EIO}, {sysop::fdatasync, sysfail::error, EIO},
	    {sysop::fdatasync, sysfail::error, EINVAL}, {sysop::read, sysfail::partial, 0},
	    {sysop::read, sysfail::interrupt, 0}};
	for (const auto &k : kinds) {
		int n = 1;
		for (; n < 200; n++) {
			tmpdir d, o;
			layout(d);
			sysfault f;
			f.op = k.op;
			f.nth = n;
			f.file = k.op == sysop::read ? "big.lst" : newfile;
			f.err = k.err;
			f.how = k.how;
			fake_unstrike();
			int status = run_with(d.dir, o.path("stdout"), f);
			if (!fake_struck())
				break;
			const std::string where = "cpus " + std::to_string(cpus) + " op " +
			                          std::to_string(static_cast<int>(k.op)) + " how " +
			                          std::to_string(static_cast<int>(k.how)) + " err " +
			                          std::to_string(k.err) + " call " + std::to_string(n);
			std::string said = slurp(o.path("stdout"));
			EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "big.lst", "one.lst", "quillmtx.cfg"}))
			    << where;
			// A wait for the disk that fails is a write that did
			// not get there; one the file does not allow is none.
			if (k.how == sysfail::error && (k.op == sysop::write || (k.op == sysop::fdatasync && k.err == EIO))) {
				EXPECT_EQ(status, 1) << where;
				EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
				EXPECT_EQ(said, goodout + "Error writing ALL.TXT\r\n") << where;
			} else {
				EXPECT_EQ(status, 0) << where;
				EXPECT_EQ(masked(slurp(d.path("ALL.TXT"))), finished) << where;
				EXPECT_EQ(said, goodout) << where;
			}
		}
		// The banner's writes, then the buffers of the listing; a
		// writeback after each buffer, and a wait for it beside the
		// writes once the last one is over (the waits asked for while
		// one is under way are one).
		EXPECT_GT(n, k.op == sysop::write ? 10 : k.op == sysop::fdatasync ? 1 : 2)
		    << cpus << " " << static_cast<int>(k.op) << " " << static_cast<int>(k.how);
	}
	}
	tune = was;
}

namespace {

// The reason on standard error is the failing call's own, whichever of
// the steps that put the new file in place it is: the close of a file
// on NFS is where a quota or a write error is first told.
TEST(faults, failure_putting_the_new_file_in_place_says_its_own_reason)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		sysop op;
		int err;
		int nth;
		bool named;	// met where the new file is named too
	} cases[] = {{sysop::close, EDQUOT, 1, true}, {sysop::close, EIO, 1, true},
	    {sysop::fsync, EDQUOT, 1, true}, {sysop::rename, ENOSPC, 1, true},
	    // The unnamed file's name given, through the run's own copy of
	    // its descriptor (the first linkat only asks whether it may be).
	    {sysop::linkat, ENOSPC, 2, false}, {sysop::linkat, EDQUOT, 2, false}};

	for (bool named : {false, true})
		for (const auto &c : cases) {
			if (named && !c.named)
				continue;
			tmpdir d, o;
			lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
			if (named)
				fake_also(named_only);
			sysfault f;
			f.op = c.op;
			f.nth = c.nth;
			f.file = c.op == sysop::rename ? "" : newfile;
			f.err = c.err;
			int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), f);
			fake_alone();
			const std::string where = std::string(sysname(c.op)) + " " +
			                          std::to_string(c.err) + (named ? " named" : "");
			EXPECT_EQ(status, 1) << where;
			EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
			// On a full disk, what replacing takes follows the reason.
			std::string said = slurp(o.path("stderr")), reason = said.substr(0, said.find('\n') + 1);
			EXPECT_EQ(reason, "quillmtx: ALL.TXT: " + std::string(strerror(c.err)) + "\n") << where;
			EXPECT_EQ(said.substr(reason.size()),
			    c.err == ENOSPC || c.err == EDQUOT ? "quillmtx: quillmtx.cfg:1: ALL.TXT: replacing it needs "
			    "room for two copies at once: yesterday's listing (" + std::to_string(old.size()) +
			    " bytes) stays until today's is whole" + said.substr(said.find("; ", reason.size())) : "")
			    << where;
		}
}

// Where a step of writing the new file fails and a later one fails too
// (its close, the only step left to a run that has failed), the reason
// told is the first failure's.
TEST(faults, first_failure_writing_the_new_file_is_the_reason_told)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		sysop op;
		int err;
	} firsts[] = {{sysop::write, ENOSPC}, {sysop::write, EFBIG}, {sysop::fsync, EIO}};

	for (bool named : {false, true})
		for (const auto &first : firsts) {
			tmpdir d, o;
			lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
			if (named)
				fake_also(named_only);
			fake_also({sysop::close, -1, newfile, EDQUOT});
			int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {first.op, 1, newfile, first.err});
			fake_alone();
			const std::string where = std::string(sysname(first.op)) + " " + strerror(first.err) + (named ? " named" : "");
			EXPECT_EQ(status, 1) << where;
			EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
			std::string said = slurp(o.path("stderr"));
			EXPECT_EQ(said.substr(0, said.find('\n') + 1), "quillmtx: ALL.TXT: " + std::string(strerror(first.err)) + "\n")
			    << where;
		}
}

}	// namespace

namespace {

// Where the rename is refused, the finished listing is written over the
// old one in place. A write that fails there has already changed the old
// listing: the run must fail, say so with the reason, and leave no new
// file. (What stays is today's listing up to the failure.)
// Where the rename is refused, today's listing is copied over
// yesterday's file. Whatever fails during that copy, at any of its
// calls, the listing is yesterday's whole once the run has ended, or
// (where yesterday's could not be put back either) once the next run
// has started, and what the run says of it is true.
struct copyover_dir {
	tmpdir d, o;
	std::string big, yesterday;
	copyover_dir()
	{
		big = "Heading\n";
		for (int i = 0; big.size() < 3 * 256 * 1024 + 999; i++)
			big += "F" + std::to_string(i) + ".ZIP       " + std::to_string(1000 + i % 9000) + " a file\n";
		// Longer than today's in some rows, so that the cut matters.
		for (int i = 0; yesterday.size() < 5 * 256 * 1024; i++)
			yesterday += "yesterday " + std::to_string(i) + "\r\n";
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\nbig.lst\r\n");
		spit(d.path("big.lst"), big);
	}
	// Today's listing as a clean run makes it.
	std::string
	today()
	{
		tmpdir t, e;
		spit(t.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\nbig.lst\r\n");
		spit(t.path("big.lst"), big);
		if (run_with(t.dir, e.path("stdout"), {}) != 0)
			return "";
		return slurp(t.path("ALL.TXT"));
	}
};

// Two listings alike but for the banner's time of the run.
bool
alike(std::string a, std::string b)
{
	if (a.size() != b.size() || a.size() < 344)
		return false;
	a.replace(328, 16, b.substr(328, 16));
	return a == b;
}

TEST(faults, copy_over_failing_at_any_call_leaves_yesterdays_listing)
{
	SKIP_UNLESS_CONFINABLE();
	// The put back's own cut, the second of the listing's: failing, it
	// leaves the journal to the next run.
	const sysfault undo = {sysop::ftruncate, 2, "ALL.TXT", EIO};
	const struct {
		sysop op;
		const char *file;
		int err;
		bool undofails;
		sysfail how = sysfail::error;
	} rows[] = {
	    // Interrupted, or moving half, every call is carried on: today's.
	    {sysop::pwrite, "", EINTR, false, sysfail::interrupt},
	    {sysop::pwrite, "", 0, false, sysfail::partial},
	    {sysop::pread, "", 0, false, sysfail::partial},
	    {sysop::fsync, "", EINTR, false, sysfail::interrupt},
	    {sysop::pwrite, "", ENOSPC, false},	// the new file's, the journal's, then the copy's
	    {sysop::pwrite, "", EIO, false},
	    {sysop::pwrite, "ALL.TXT", EFBIG, false},
	    {sysop::pwrite, "ALL.TXT", ENOSPC, true},
	    {sysop::pread, "", EIO, false},
	    {sysop::copy_file_range, "", ENOSPC, false},	// the journal's bytes, copied within
	    {sysop::copy_file_range, "", EIO, false},
	    {sysop::copy_file_range, "", EXDEV, false},	// no such copy here: written instead
	    {sysop::ftruncate, "ALL.TXT", EIO, false},	// the length set, then the put back's
	    {sysop::ftruncate, "ALL.TXT", EPERM, false},
	    {sysop::fsync, "", EIO, false},
	    {sysop::fsync, "ALL.TXT", EIO, true},
	    {sysop::fallocate, "", ENOSPC, false},
	    {sysop::fallocate, "", EOPNOTSUPP, false},
	    {sysop::open, "ALL.TXT", ENOSPC, false},	// the listing's, then the second way in
	    {sysop::open, "ALL.TXT-journal", ENOSPC, false},
	    {sysop::open, "ALL.TXT-journal", EACCES, false},
	};
	for (bool shorter : {false, true}) {
		int kept = 0, putback = 0;
		for (const auto &r : rows)
			for (int n = 1; n < 200; n++) {
				copyover_dir c;
				const std::string where = std::string(sysname(r.op)) + " " + r.file + " " +
				    (r.how == sysfail::partial ? "half" : strerror(r.err)) +
				    " #" + std::to_string(n) + (shorter ? " shorter" : " longer");
				std::string was = shorter ? c.yesterday : old;
				spit(c.d.path("ALL.TXT"), was);
				fake_also({sysop::rename, -1, "", EBUSY});
				if (r.undofails)
					fake_also(undo);
				fake_unstrike();
				int status = run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"), {r.op, n, r.file, r.err, r.how});
				bool struck = fake_struck();
				fake_alone();
				if (!struck)
					break;
				std::string all = slurp(c.d.path("ALL.TXT")), said = slurp(c.o.path("stdout")),
				                why = slurp(c.o.path("stderr"));
				std::vector<std::string> files = listdir(c.d.dir);
				if (r.how != sysfail::error) {
					EXPECT_EQ(status, 0) << where << ": " << why;
				}
				if (status == 0) {
					// A failure the run could go round (a journal's
					// folder refused: the next one took it), or a
					// call carried on.
					EXPECT_TRUE(alike(all, c.today())) << where << ": " << why << all.size();
					EXPECT_EQ(files, (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"})) << where;
					continue;
				}
				EXPECT_EQ(status, 1) << where;
				// Opened, or failed before it was (then nothing was
				// written).
				std::string end = said.substr(said.size() - std::min<size_t>(said.size(), 23));
				EXPECT_TRUE(end == "Error writing ALL.TXT\r\n" || end == "Error opening ALL.TXT\r\n") << where;
				if (why.find("could not be put back") == std::string::npos) {
					putback++;
					EXPECT_EQ(all, was) << where << ": " << why;
					EXPECT_EQ(files, (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"})) << where;
					continue;
				}
				// Yesterday's may not be whole: the run says where it
				// is, and the next run puts it back before it does
				// anything else.
				kept++;
				EXPECT_NE(why.find("quillmtx: ALL.TXT: yesterday's listing could not be put back (" +
				              std::string(strerror(undo.err)) + "): ALL.TXT-journal keeps it"),
				    std::string::npos)
				    << where << ": " << why;
				EXPECT_EQ(files, (std::vector<std::string>{"ALL.TXT", "ALL.TXT-journal", "big.lst", "quillmtx.cfg"}))
				    << where;
				spit(c.d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\nmissing.lst\r\n");
				fake_also({sysop::rename, -1, "", EBUSY});
				EXPECT_EQ(run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"), {}), 0) << where;
				fake_alone();
				EXPECT_NE(slurp(c.o.path("stderr")).find("quillmtx: ALL.TXT: yesterday's listing (" +
				              std::to_string(was.size()) + " bytes) put back from ALL.TXT-journal"),
				    std::string::npos)
				    << where << ": " << slurp(c.o.path("stderr"));
				EXPECT_EQ(listdir(c.d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"})) << where;
			}
		// The copy's own writes and cuts were met, and some failures
		// of the put back too.
		EXPECT_GE(putback, 10);
		EXPECT_GE(kept, 2);
	}
}

// A run that dies at any moment of the copy over (SIGKILL, a power cut
// as the process sees it) leaves the listing yesterday's or today's
// whole, or a journal that the next run plays back first: after the
// next run, nothing is left but the listing.
TEST(faults, copy_over_killed_at_any_call_is_put_right_by_the_next_run)
{
	SKIP_UNLESS_CONFINABLE();
	copyover_dir ref;
	const std::string today = ref.today();
	ASSERT_FALSE(today.empty());
	int journals = 0, seen = 0;
	// Every call but the new file's removal after its refused rename: a
	// death between that rename and the removal leaves the new file
	// under its name, the one moment no program can close.
	const struct {
		sysop op;
		const char *file;
	} rows[] = {{sysop::pwrite, ""}, {sysop::pread, ""}, {sysop::copy_file_range, ""}, {sysop::ftruncate, ""},
	    {sysop::fsync, ""},
	    {sysop::fallocate, ""}, {sysop::unlink, "ALL.TXT-journal"}, {sysop::open, ""}, {sysop::close, ""},
	    {sysop::flock, ""}};
	for (const auto &r : rows)
		for (int n = 1; n < 200; n++) {
			copyover_dir c;
			sysop op = r.op;
			const std::string where = std::string(sysname(op)) + " #" + std::to_string(n);
			spit(c.d.path("ALL.TXT"), c.yesterday);
			fake_also({sysop::rename, -1, "", EBUSY});
			fake_unstrike();
			sysfault f{op, n, r.file, EIO, sysfail::die};
			int status = run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"), f);
			bool struck = fake_struck();
			fake_alone();
			if (!struck)
				break;
			seen++;
			EXPECT_EQ(status, 128 + SIGKILL) << where;
			std::string all = slurp(c.d.path("ALL.TXT"));
			bool journal = false;
			for (const std::string &name : listdir(c.d.dir))
				journal |= name == "ALL.TXT-journal";
			if (!journal) {
				EXPECT_TRUE(all == c.yesterday || alike(all, today)) << where;
			}
			journals += journal;
			// The next run puts it right before it does anything
			// else, here before it fails to write its own: what is
			// left is yesterday's (played back, or never touched
			// while its journal was unfinished), or what the dead
			// run left whole.
			fake_also({sysop::rename, -1, "", EBUSY});
			EXPECT_EQ(run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"), {sysop::fsync, 1, newfile}), 1)
			    << where;
			fake_alone();
			std::string why = slurp(c.o.path("stderr"));
			EXPECT_EQ(slurp(c.d.path("ALL.TXT")), journal ? c.yesterday : all) << where << ": " << why;
			if (journal) {
				EXPECT_TRUE(why.find("put back from ALL.TXT-journal") != std::string::npos ||
				    why.find("removed ALL.TXT-journal, a journal left unfinished") != std::string::npos)
				    << where << ": " << why;
			}
			EXPECT_EQ(listdir(c.d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg", }))
			    << where << ": " << why;
			// And the run after that writes today's.
			EXPECT_EQ(run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"), {}), 0) << where;
			EXPECT_TRUE(alike(slurp(c.d.path("ALL.TXT")), today)) << where;
		}
	EXPECT_GE(journals, 5);
	EXPECT_GE(seen, 20);
}

}	// namespace

namespace {

// A journal is played back only when it is whole, of this listing, and
// the run's own: anything else found under its name is left alone or,
// never finished, removed, and the listing is not written from it.
TEST(faults, only_a_whole_journal_of_the_listing_is_played_back)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *what;
		std::function<void(copyover_dir &)> change;
		const char *said;
		bool left;	// the journal stays
	} rows[] = {
	    {"whole", [](copyover_dir &) {}, "put back from ALL.TXT-journal", false},
	    {"a byte changed",
	        [](copyover_dir &c) {
		        std::string j = slurp(c.d.path("ALL.TXT-journal"));
		        j[j.size() / 2] ^= 1;
		        spit(c.d.path("ALL.TXT-journal"), j);
	        },
	        "removed ALL.TXT-journal, a journal left unfinished", false},
	    {"another file's",
	        [](copyover_dir &c) {
		        // Another file, made while the listing is still there:
		        // another inode.
		        spit(c.d.path("new"), slurp(c.d.path("ALL.TXT")));
		        ASSERT_EQ(rename(c.d.path("new").c_str(), c.d.path("ALL.TXT").c_str()), 0);
	        },
	        "ALL.TXT-journal is there, but is not this listing's journal", true},
	    {"not a journal",
	        [](copyover_dir &c) { spit(c.d.path("ALL.TXT-journal"), "my notes on the listing\n"); },
	        "ALL.TXT-journal is there, but is not this listing's journal", true},
	    {"a link to yesterday's bytes",
	        [](copyover_dir &c) {
		        ASSERT_EQ(rename(c.d.path("ALL.TXT-journal").c_str(), c.d.path("kept").c_str()), 0);
		        ASSERT_EQ(symlink("kept", c.d.path("ALL.TXT-journal").c_str()), 0);
	        },
	        "ALL.TXT-journal is there, but is not this listing's journal", true},
	};
	for (const auto &r : rows) {
		copyover_dir c;
		spit(c.d.path("ALL.TXT"), c.yesterday);
		// Dead at the copy's first write: yesterday's cut to today's
		// length, the journal whole.
		fake_also({sysop::rename, -1, "", EBUSY});
		EXPECT_EQ(run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"),
		              {sysop::pwrite, 1, "ALL.TXT", EIO, sysfail::die}),
		    128 + SIGKILL)
		    << r.what;
		fake_alone();
		r.change(c);
		std::string left = slurp(c.d.path("ALL.TXT"));
		ASSERT_NE(left, c.yesterday) << r.what;
		// The next run fails before it writes its own listing: what it
		// did with the journal is what is there.
		fake_also({sysop::rename, -1, "", EBUSY});
		EXPECT_EQ(run_said(c.d.dir, c.o.path("stdout"), c.o.path("stderr"), {sysop::fsync, 1, newfile}), 1) << r.what;
		fake_alone();
		std::string why = slurp(c.o.path("stderr"));
		EXPECT_EQ(why.substr(0, 19), "quillmtx: ALL.TXT: ") << r.what;
		EXPECT_NE(why.substr(0, why.find('\n')).find(r.said), std::string::npos) << r.what << ": " << why;
		EXPECT_EQ(slurp(c.d.path("ALL.TXT")), std::string(r.said).find("put back") == 0 ? c.yesterday : left)
		    << r.what;
		bool there = access(c.d.path("ALL.TXT-journal").c_str(), F_OK) == 0 || errno != ENOENT;
		EXPECT_EQ(there, r.left) << r.what;
	}
}

// Where the rename is refused, the finished listing is copied over the
// old one in place, which takes seconds for a large one. The new file
// needs no name for that: a run killed then (SIGKILL, which no handler
// sees) leaves only the journal of yesterday's bytes, which the next run
// plays back.
TEST(faults, killed_while_copying_over_after_a_refused_rename_leaves_only_the_journal)
{
	SKIP_UNLESS_CONFINABLE();
	for (bool named : {false, true}) {
		tmpdir d, o;
		pid_t pid = start_big(d, off_t(1) << 26, [named] {
			if (named)
				fake_also(named_only);
			fake_also({sysop::rename, -1, "", EBUSY});
		});
		ASSERT_GT(pid, 0);
		// The old listing grows once the copy in place is under way.
		bool copying = waituntil(pid, [&] {
			struct stat st;
			return stat(d.path("ALL.TXT").c_str(), &st) == 0 && st.st_size > 100000;
		});
		kill(pid, SIGKILL);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(copying) << "the copy in place was not seen";
		EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed: " << status;
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "ALL.TXT-journal", "big.lst", "quillmtx.cfg"}))
		    << (named ? "named" : "unnamed");
		// The next run, with nothing to merge, puts yesterday's back
		// first, and says so.
		spit(d.path("quillmtx.cfg"), "ALL.TXT\nBoard\n");
		EXPECT_EQ(run_said(d.dir, o.path("stdout"), o.path("stderr"), {}), 0);
		EXPECT_EQ(slurp(o.path("stderr")).substr(0, 58),
		    "quillmtx: ALL.TXT: yesterday's listing (" + std::to_string(old.size()) + " bytes) put back");
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"}));
	}
}

}	// namespace

// A long run goes out in writes that end where the file's offset is a
// multiple of the buffer's size, whatever came before it (the banner, a
// short listing) and however its bytes are stored: text with its line
// ends made, stored bytes as they are, or a caller's own (wreserve, as the
// byte-2 copy stores). So each write failing in turn leaves the file a
// whole number of buffers long.
TEST(faults, long_runs_are_written_in_buffers_that_end_on_their_multiples)
{
	const size_t b = 4096;
	std::string text, stored;
	for (int i = 0; text.size() < 6 * b; i++)
		text += "F" + std::to_string(i) + ".ZIP       " + std::to_string(1000 + i) + " a file\n";
	for (char c : text)
		stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
	const struct {
		const char *how;
		std::function<void(writer *)> fill;
	} fills[] = {
	    {"text", [&](writer *w) { wwrite(w, text.data(), text.size()); }},
	    {"stored",
	        [&](writer *w) {
		        wrun(w, textrun{reinterpret_cast<const unsigned char *>(stored.data()), stored.size(), true});
	        }},
	    {"room",
	        [&](writer *w) {
		        unsigned char *d;
		        size_t room;
		        for (size_t at = 0; at < stored.size(); at += room) {
			        if ((d = wreserve(w, 2240, &room)) == nullptr)
				        return;
			        if (room > stored.size() - at)
				        room = stored.size() - at;
			        memcpy(d, stored.data() + at, room);
			        wcommit(w, room);
		        }
	        }},
	};
	for (const auto &f : fills) {
		int n = 1;
		for (; n < 100; n++) {
			tmpdir d;
			const std::string path = d.path("ALL.TXT");
			writer *w = wattach(sys_openw(path.c_str()), b);
			ASSERT_NE(w, nullptr);
			// A banner's worth, written on its own as the banner's
			// seeks write it.
			wwrite(w, std::string(100, '=').data(), 100);
			ASSERT_EQ(wdrain(w), 0);
			sysfault fault;
			fault.op = sysop::write;
			fault.nth = n;
			fault.file = path;
			fake_unstrike();
			fake_fault(fault);
			f.fill(w);
			int rc = wclose(w);
			fake_fault({});
			if (!fake_struck())
				break;
			EXPECT_EQ(rc, -1) << f.how << " write " << n;
			EXPECT_EQ(slurp(path).size(), n == 1 ? 100 : static_cast<size_t>(n - 1) * b) << f.how << " write " << n;
		}
		EXPECT_GT(n, 6) << f.how;
	}
}

// The waits for the disk beside the writes are made on a regular file on
// a disk alone (or in memory, where a test says so), and one that fails
// fails the writer with its reason, told by the drain before the
// caller's own sync: a failed writeback is told once.
TEST(faults, a_failed_wait_for_the_disk_beside_the_writes_fails_the_writer)
{
	tmpdir disk;
	// tmpfs where the system has one at /dev/shm (not in a bare chroot).
	std::unique_ptr<tmpdir> mem;
	if (inmemory("/dev/shm") && access("/dev/shm", W_OK | X_OK) == 0)
		mem.reset(new tmpdir("/dev/shm"));
	const std::string text(16 * 4096, 'x');
	enum where { ondisk, inram, device };
	const struct {
		const char *what;
		where at;
		bool inmemory;	// the tuning's flushinmemory
		bool waits;
	} cases[] = {
	    {"disk", ondisk, false, true},
	    {"tmpfs", inram, false, false},
	    {"tmpfs, as a test asks", inram, true, true},
	    {"a device", device, true, false},
	};

	for (const auto &c : cases) {
		if ((c.at == ondisk && inmemory(disk.dir)) || (c.at == inram && mem == nullptr))
			continue;	// no disk for the fixtures, or no tmpfs
		const std::string path = c.at == ondisk ? disk.path("out") : c.at == inram ? mem->path("out") : "/dev/null";
		for (int cpus : {1, 2}) {
			wtuning t;
			t.cpus = cpus;
			t.threadafter = 0;
			t.writeback = 4096;
			t.flushinmemory = c.inmemory;
			writer *w = wattach(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 4096, t);
			ASSERT_NE(w, nullptr);
			fake_unstrike();
			fake_fault({sysop::fdatasync, -1, "", EIO});
			wwrite(w, text.data(), text.size());
			errno = 0;
			const int rc = wdrain(w);
			const int e = errno;
			fake_fault({});
			EXPECT_EQ(fake_struck(), QUILLMTX_WTHREAD_EXPECTED && c.waits) << c.what << ", " << cpus;
			EXPECT_EQ(rc, fake_struck() ? -1 : 0) << c.what << ", " << cpus;
			if (rc != 0) {
				EXPECT_EQ(e, EIO) << c.what << ", " << cpus;
			}
			EXPECT_EQ(wclose(w), rc) << c.what << ", " << cpus;
		}
	}
}

// A writer keeps the errno of its first failure, whichever of its thread
// and its caller meets a later one: a write that fails for want of space,
// then a close that fails too, is told as the want of space.
TEST(faults, writer_tells_its_first_failure)
{
	std::string text;
	for (int i = 0; text.size() < 3 * BUFSIZE; i++)
		text += "F" + std::to_string(i) + ".ZIP       " + std::to_string(1000 + i) + " a file\n";
	for (int nth : {1, 2}) {
		tmpdir d;
		const std::string path = d.path("ALL.TXT");
		writer *w = wattach(sys_openw(path.c_str()), BUFSIZE);
		ASSERT_NE(w, nullptr);
		fake_also({sysop::close, -1, path, EIO});
		fake_fault({sysop::write, nth, path, ENOSPC});
		wwrite(w, text.data(), text.size());
		errno = 0;
		int rc = wclose(w);
		int e = errno;
		fake_alone();
		EXPECT_EQ(rc, -1) << nth;
		EXPECT_EQ(e, ENOSPC) << nth << ": " << strerror(e);
	}
}
