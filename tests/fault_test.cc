// The run with one platform call made to fail: what it reports, the exit
// status, and what it leaves on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "fakesys.h"
#include "platform/file.h"
#include "platform/newfile.h"
#include "run.h"
#include "stream/writer.h"
#include "testutil.h"

namespace {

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
		_exit(run());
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
	const wtuning was = wtune;
	wtune.writeback = 16;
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
				EXPECT_EQ(listdir(d.dir), inputs) << where;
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
	wtune = was;
}

TEST(faults, every_call_failing_in_turn_loses_nothing)
{
	every_call_failing_in_turn(false);
}

TEST(faults, every_call_failing_in_turn_loses_nothing_with_a_named_new_file)
{
	every_call_failing_in_turn(true);
}

// A new file that cannot be made for want of space (or for any fault but
// a directory the run may not write, or a file system that lets no file
// be made there) is no reason to write over the old listing in place: on
// a full disk that would lose it.
TEST(faults, new_file_refused_for_want_of_space_keeps_the_old_listing)
{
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
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg", "stdout", "two.lst"}))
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

// Started with standard output and standard error closed (>&- 2>&-), the
// configuration takes descriptor 1 and the new file 2: standard error is
// closed all the same, so a reason the run gives goes nowhere, and never
// into the combined listing.
TEST(faults, closed_standard_error_is_never_the_new_file)
{
	tmpdir d;
	lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\nmissing.lst\r\n");
	int status = waitexit(spawn([&] {
		(void)close(1);
		(void)close(2);
		if (chdir(d.dir.c_str()) != 0)
			_exit(127);
		setenv("TERM", "dumb", 1);
		fake_fault({});
		_exit(run());
	}));
	std::string all = slurp(d.path("ALL.TXT"));
	EXPECT_EQ(all.find("quillmtx"), std::string::npos) << status << "\n" << all;
	EXPECT_EQ(all.find("missing.lst"), std::string::npos) << status << "\n" << all;
}

// Standard output appended (>>) to a combined listing that is written in
// place, since it has another link: refused before anything is changed.
TEST(faults, output_appended_to_as_standard_output_is_refused_untouched)
{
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
	tmpdir d;
	std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\n";
	for (int i = 0; i < 20000; i++)
		cfg += "missing.lst\r\n";
	lay_out(d, cfg);

	EXPECT_EQ(run_with(d.dir, "", {}), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg", "two.lst"}));
}

// A read error in the middle of the first line: the part read names a
// file, here one written in place, that must not be truncated.
TEST(faults, first_line_cut_by_a_read_error_opens_nothing)
{
	tmpdir d;
	// The first read, of BUFSIZE bytes, ends after "ALL".
	std::string pad = "/" + std::string(BUFSIZE - 5, 'x') + "\n";
	lay_out(d, pad + "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("ALL"), old);
	ASSERT_EQ(link(d.path("ALL").c_str(), d.path("ALL2").c_str()), 0);
	sysfault f;
	f.op = sysop::read;
	f.nth = 2;
	f.file = "quillmtx.cfg";

	EXPECT_EQ(run_with(d.dir, d.path("stdout"), f), 1);
	EXPECT_EQ(slurp(d.path("ALL")), old);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_NE(slurp(d.path("stdout")).find("Error reading quillmtx.cfg"), std::string::npos);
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
			EXPECT_EQ(listdir(d.dir),
			          (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg", "stdout", "two.lst"}))
			    << where;
		}
}

// A file system that stores no modes refuses the chmod: the run goes on,
// as cp -p does. Any other refusal fails it, and the old listing stays.
TEST(faults, mode_the_file_system_cannot_store_is_no_failure)
{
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
	tmpdir d;
	lay_out(d, "ALL.TXT\r\nBoard\r\none.lst\r\n");
	EXPECT_EQ(run_with(d.dir, d.path("stdout"), {sysop::fsync, 1, newfile, EIO}), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_NE(slurp(d.path("stdout")).find("Error writing ALL.TXT"), std::string::npos);
	EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg", "stdout", "two.lst"}));
}

// A named new file whose removal is refused stays, but empty: a failed
// run on a large listing leaves no hundreds of megabytes behind.
TEST(faults, new_file_that_cannot_be_removed_is_emptied)
{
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
start_big(const tmpdir &d, off_t size, const std::function<void()> &faults)
{
	spit(d.path("quillmtx.cfg"), "ALL.TXT\nBoard\nbig.lst\n");
	spit(d.path("ALL.TXT"), old);
	int fd = open(d.path("big.lst").c_str(), O_WRONLY | O_CREAT, 0644);
	if (fd < 0 || ftruncate(fd, size) != 0)
		return -1;
	close(fd);
	return spawnin({d.dir}, [&] {
		int o = open("/dev/null", O_RDWR);
		if (o < 0 || dup2(o, 1) < 0 || chdir(d.dir.c_str()) != 0 || prctl(PR_SET_DUMPABLE, 0) != 0)
			_exit(127);
		setenv("TERM", "dumb", 1);
		fake_alone();
		faults();
		_exit(run());
	});
}

// start_big on 8 GiB, and waits until the run has written to its new
// file: *wrote says whether it did before it ended. The pid.
pid_t
start_writing(const tmpdir &d, const std::function<void()> &faults, bool *wrote)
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
	});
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
			EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"}))
			    << "signal " << sig << " round " << round;
		}
}

// While it is written, the new file that replaces a listing has the old
// one's mode, named or not, whatever the umask: it was given before the
// first byte, and the umask of the run (which would open a private
// listing to others) plays no part. Looked at once the run has written
// to it, through the run's own descriptors for the unnamed one.
TEST(faults, new_file_has_the_old_mode_while_it_is_written)
{
	for (bool named : {false, true}) {
		tmpdir d;
		bool started;
		pid_t pid = start_writing(d, [named, &d] {
			(void)umask(0);
			(void)chmod(d.path("ALL.TXT").c_str(), 0640);
			if (named)
				fake_also(named_only);
		}, &started);
		ASSERT_GT(pid, 0);
		std::vector<unsigned> modes;
		struct stat st;
		if (named) {
			for (const auto &n : listdir(d.dir))
				if (n.compare(0, 8, "ALL.TXT.") == 0 && stat(d.path(n).c_str(), &st) == 0)
					modes.push_back(st.st_mode & 07777);
		} else {
			const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
			for (const auto &n : listdir(fds))
				if (stat((fds + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
					modes.push_back(st.st_mode & 07777);
		}
		kill(pid, SIGTERM);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(started) << "the run ended before it wrote its new file";
		// The run's own descriptor of the unnamed file and its copy.
		ASSERT_FALSE(modes.empty()) << (named ? "named" : "unnamed");
		for (unsigned m : modes)
			EXPECT_EQ(m, 0640u) << (named ? "named" : "unnamed");
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"}));
	}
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
		EXPECT_EQ(listdir(d.dir), std::vector<std::string>{}) << entropy;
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
	const wtuning was = wtune;
	wtune.threadafter = 0;
	wtune.writeback = BUFSIZE / 4;
	for (int cpus : {2, 1}) {
	wtune.cpus = cpus;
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
	    {sysop::sync_file_range, sysfail::error, EIO}, {sysop::read, sysfail::partial, 0},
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
			EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "one.lst", "quillmtx.cfg"}))
			    << where;
			if (k.how == sysfail::error && k.op == sysop::write) {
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
		// writeback after each buffer.
		EXPECT_GT(n, k.op == sysop::write ? 10 : 2) << cpus << " " << static_cast<int>(k.how);
	}
	}
	wtune = was;
}

namespace {

// The reason on standard error is the failing call's own, whichever of
// the steps that put the new file in place it is: the close of a file
// on NFS is where a quota or a write error is first told.
TEST(faults, failure_putting_the_new_file_in_place_says_its_own_reason)
{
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
TEST(faults, write_failing_in_place_after_a_refused_rename_is_told)
{
	std::string big = "Heading\n";
	for (int i = 0; big.size() < 3 * BUFSIZE; i++)
		big += "F" + std::to_string(i) + ".ZIP       " + std::to_string(1000 + i % 9000) + " a file\n";
	int inplace = 0;
	for (int n = 1; n < 400; n++) {
		tmpdir d, o;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\nbig.lst\r\n");
		spit(d.path("big.lst"), big);
		spit(d.path("ALL.TXT"), old);
		fake_also({sysop::rename, -1, "", EBUSY});
		fake_unstrike();
		// Every write counts: those of the copy in place come last.
		int status = run_said(d.dir, o.path("stdout"), o.path("stderr"), {sysop::pwrite, n, "", ENOSPC});
		bool struck = fake_struck();
		fake_alone();
		if (!struck)
			break;
		const std::string where = "write " + std::to_string(n);
		std::string all = slurp(d.path("ALL.TXT")), said = slurp(o.path("stdout"));
		EXPECT_EQ(status, 1) << where;
		// The writes of the new file fail before anything is written in
		// place, and the messages' own (the last) lose the messages:
		// both are tested elsewhere.
		if (all != old && !said.empty()) {
			inplace++;
			EXPECT_EQ(said.substr(said.size() - std::min<size_t>(said.size(), 23)), "Error writing ALL.TXT\r\n")
			    << where;
			std::string why = slurp(o.path("stderr"));
			EXPECT_EQ(why.substr(0, why.find('\n') + 1), "quillmtx: ALL.TXT: " + std::string(strerror(ENOSPC)) + "\n")
			    << where;
		}
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"})) << where;
	}
	// The copy writes a quarter MiB at a time; the first write's failure
	// has changed nothing yet.
	EXPECT_GE(inplace, 2);
}

}	// namespace

namespace {

// Where the rename is refused, the finished listing is copied over the
// old one in place, which takes seconds for a large one. The new file
// needs no name for that: a run killed then (SIGKILL, which no handler
// sees) leaves none behind.
TEST(faults, killed_while_writing_in_place_after_a_refused_rename_leaves_no_file)
{
	for (bool named : {false, true}) {
		tmpdir d;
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
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "big.lst", "quillmtx.cfg"}))
		    << (named ? "named" : "unnamed");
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
