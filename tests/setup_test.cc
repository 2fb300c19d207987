// The combined listing in the setups where it cannot simply be renamed
// over: written whole into a new file first, and only then copied over
// the old one, so that every failure before that copy keeps yesterday's
// listing whole, under every name it has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakesys.h"
#include "holdsonly.h"
#include "platform/posix/syscalls.h"
#include "run.h"
#include "testutil.h"

namespace {

const std::string one = "Area one\r\nONE.ZIP      1000 first\r\n";
// Longer than today's, so that a copy over it that is not cut to length
// shows.
const std::string old = [] {
	std::string s;
	while (s.size() < 3000)
		s += "yesterday's combined listing, line " + std::to_string(s.size()) + "\r\n";
	return s;
}();

// The run in `d`, standard output and error to files of `o`, with the
// fault `f` and the faults `also` that stay; the exit status. The run is
// confined to `d`, `o` and the directories in `writable` (a temporary
// folder of the test's own).
int
run_in(const tmpdir &d, const tmpdir &o, const sysfault &f, const std::vector<sysfault> &also = {},
    const std::function<void()> &before = {}, const std::vector<std::string> &writable = {})
{
	std::vector<std::string> dirs = {d.dir, o.dir};
	dirs.insert(dirs.end(), writable.begin(), writable.end());
	return waitexit(spawnin(dirs, [&] {
		int out = open(o.path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		int err = open(o.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(d.dir.c_str()) != 0)
			_exit(127);
		setenv("TERM", "dumb", 1);
		if (before)
			before();
		for (const auto &a : also)
			fake_also(a);
		fake_fault(f);
		_exit(run());
	}));
}

// A board whose ALL.TXT has a second name, OTHER.TXT: written over in
// place, never replaced.
void
linked(const tmpdir &d)
{
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), one);
	spit(d.path("ALL.TXT"), old);
	ASSERT_EQ(link(d.path("ALL.TXT").c_str(), d.path("OTHER.TXT").c_str()), 0);
}

sysfault
fault(sysop op, int nth, const std::string &file, int err)
{
	sysfault f;

	f.op = op;
	f.nth = nth;
	f.file = file;
	f.err = err;
	return f;
}

ino_t
inode(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The last line standard output holds (the messages end in CR LF).
std::string
lastsaid(const tmpdir &o)
{
	std::string s = slurp(o.path("stdout"));
	size_t end = s.size() >= 2 ? s.size() - 2 : 0, from = s.rfind('\n', end - 1);

	return s.substr(from == std::string::npos ? 0 : from + 1, end - (from == std::string::npos ? 0 : from + 1));
}

// Failures before the copy over the old listing: the new file's writes,
// its sync, the configuration's last read. Yesterday's listing stays
// whole under both names; the run says so and fails.
TEST(setups, linked_output_is_whole_after_any_failure_before_its_copy)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		sysfault f;
		std::string said;
	} cases[] = {
	    {fault(sysop::write, 1, newfile, ENOSPC), "Error writing ALL.TXT"},
	    {fault(sysop::write, 2, newfile, EIO), "Error writing ALL.TXT"},
	    {fault(sysop::fsync, 1, newfile, EIO), "Error writing ALL.TXT"},
	    // The configuration takes two reads; the last fails, after the
	    // combined listing was opened and written to: nothing of it may
	    // reach the old one.
	    {fault(sysop::read, 2, "quillmtx.cfg", EIO), "Error reading quillmtx.cfg"},
	    {fault(sysop::read, 2, "quillmtx.cfg", EISDIR), "Error reading quillmtx.cfg"},
	};

	for (const auto &c : cases) {
		tmpdir d, o;
		linked(d);
		std::string cfg = "ALL.TXT\r\nBoard\r\none.lst\r\n";
		while (cfg.size() < 300 * 1024)
			cfg += "// a comment long enough that the configuration takes two reads\r\n";
		spit(d.path("quillmtx.cfg"), cfg);
		const std::string where = c.said + " " + std::to_string(c.f.err);
		EXPECT_EQ(run_in(d, o, c.f), 1) << where;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
		EXPECT_EQ(slurp(d.path("OTHER.TXT")), old) << where;
		EXPECT_EQ(lastsaid(o), c.said) << where;
		// The reason is the call's own, not always EIO.
		EXPECT_NE(slurp(o.path("stderr")).find(strerror(c.f.err)), std::string::npos) << where;
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "OTHER.TXT", "one.lst", "quillmtx.cfg"}))
		    << where;
	}
	// With no fault, both names hold today's listing, the same file.
	tmpdir d, o;
	linked(d);
	ino_t was = inode(d.path("ALL.TXT"));
	EXPECT_EQ(run_in(d, o, {}), 0);
	EXPECT_EQ(inode(d.path("ALL.TXT")), was);
	EXPECT_EQ(slurp(d.path("OTHER.TXT")), slurp(d.path("ALL.TXT")));
	EXPECT_NE(slurp(d.path("ALL.TXT")).find("ONE.ZIP"), std::string::npos);
	EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8);
	EXPECT_EQ(slurp(o.path("stderr")), "");
}

// What the in-place way says where no new file can be made anywhere:
// beside it, in `tmp` ($TMPDIR), /var/tmp or /tmp, each refused with e.
std::string
inplacehint(int e, const std::string &tmp)
{
	const std::string why = strerror(e);
	return "quillmtx: quillmtx.cfg:1: ALL.TXT: no new file could be made beside it (" + why + "), in " + tmp + " (" +
	    why + "), in /var/tmp (" + why + ") or in /tmp (" + why + "): written in place\n";
}

// A directory the run may not make a file in, around a listing it may
// write: the new file is made in the temporary folder and copied over.
// Where no new file can be made anywhere, for any of the reasons a
// directory or a disk refuses one, the listing is written in place from
// the start, and the run says so; the configuration read ahead for it
// does not take the title for a listing that names the combined listing.
// A listing that is not there yet is made beside, or not at all: a file
// made in the temporary folder could not be renamed into place.
TEST(setups, new_file_refused_beside_is_made_in_the_temporary_folder)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *what;
		int err;
		bool nowhere;	// the temporary folder refuses it too
		bool oldthere;	// there is a listing of yesterday's
		std::string title;
		int status;
		bool hinted;	// the in-place hint first
		std::string said;
		std::string more = "";	// the lines after one.lst
	} cases[] = {
	    {"in the temporary folder", EACCES, false, true, "Board", 0, false, ""},
	    {"read-only beside", EROFS, false, true, "Board", 0, false, ""},
	    {"nowhere", EACCES, true, true, "Board", 0, true, ""},
	    {"nowhere, not permitted", EPERM, true, true, "Board", 0, true, ""},
	    {"nowhere, read-only", EROFS, true, true, "Board", 0, true, ""},
	    {"nowhere, the title the listing's name", EACCES, true, true, "ALL.TXT", 0, true,
	        "quillmtx: quillmtx.cfg:2: ALL.TXT: taken as the title, but names a file: is the title line missing?\n"},
	    // Read ahead, the configuration names the combined listing as a
	    // listing: the run ends before it is emptied, naming that line.
	    {"nowhere, the listing named as a listing", EACCES, true, true, "Board", 1, false,
	        "quillmtx: quillmtx.cfg:1: ALL.TXT: also named as a listing in quillmtx.cfg:5; left as it was\n",
	        "two.lst\r\nALL.TXT\r\n"},
	    {"a new listing", EACCES, false, false, "Board", 1, false, "quillmtx: quillmtx.cfg:1: ALL.TXT: Permission denied\n"},
	};

	for (const auto &c : cases) {
		tmpdir d, o, t;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\n" + c.title + "\r\none.lst\r\n" + c.more);
		spit(d.path("one.lst"), one);
		spit(d.path("two.lst"), one);
		if (c.oldthere)
			spit(d.path("ALL.TXT"), old);
		ino_t was = inode(d.path("ALL.TXT"));
		std::vector<sysfault> refused = {fault(sysop::opentmp, -1, ".", c.err)};
		if (c.nowhere)
			for (const std::string &dir : {t.dir, std::string("/var/tmp"), std::string("/tmp")})
				refused.push_back(fault(sysop::opentmp, -1, dir, c.err));
		int status = run_in(d, o, {}, refused, [&] { setenv("TMPDIR", t.dir.c_str(), 1); }, {t.dir});
		EXPECT_EQ(status, c.status) << c.what;
		EXPECT_EQ(slurp(o.path("stderr")), (c.hinted ? inplacehint(c.err, t.dir) : "") + c.said) << c.what;
		EXPECT_TRUE(holdsonly(t.dir, {})) << c.what;
		if (!c.oldthere) {
			EXPECT_EQ(lastsaid(o), "Error opening ALL.TXT") << c.what;
			EXPECT_TRUE(holdsonly(d.dir, {"one.lst", "quillmtx.cfg", "two.lst"})) << c.what;
			continue;
		}
		if (c.status != 0) {
			EXPECT_EQ(lastsaid(o), "Error opening ALL.TXT") << c.what;
			EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << c.what;
			continue;
		}
		EXPECT_EQ(inode(d.path("ALL.TXT")), was) << c.what;
		EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << c.what;
		EXPECT_NE(slurp(d.path("ALL.TXT")).find("ONE.ZIP"), std::string::npos) << c.what;
	}
	// A full disk in the temporary folder keeps the old listing.
	tmpdir d, o, t;
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), one);
	spit(d.path("ALL.TXT"), old);
	EXPECT_EQ(run_in(d, o, fault(sysop::write, 1, newfile, ENOSPC), {fault(sysop::opentmp, -1, ".", EACCES)},
	              [&] { setenv("TMPDIR", t.dir.c_str(), 1); }, {t.dir}), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_TRUE(holdsonly(t.dir, {}));
}

// Yesterday's listing named as a listing on a later line, by another of
// its names: whichever way it would be put in place, the run ends before
// the first listing is copied, with the line that names it, and leaves
// everything as it was. A combined listing that does not exist yet is no
// listing to lose: its line is skipped.
TEST(setups, output_named_on_a_later_line_is_refused_before_any_listing)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string cfg = "// the board\r\nALL.TXT\r\nBoard\r\none.lst\r\nnone.lst\r\n// ...\r\n";
	const struct {
		const char *way;
		const char *later;	// the listing line that names ALL.TXT
		bool linked, inplace, exists;
	} cases[] = {
	    {"replaced", "./ALL.TXT", false, false, true},
	    {"replaced, through a link", "link.txt", false, false, true},
	    {"copied, by its other name", "OTHER.TXT", true, false, true},
	    {"in place", "ALL.TXT", false, true, true},
	    {"new", "./ALL.TXT", false, false, false},
	};

	for (const auto &c : cases) {
		tmpdir d, o, t;
		spit(d.path("quillmtx.cfg"), cfg + c.later + "\r\none.lst\r\n");
		spit(d.path("one.lst"), one);
		if (c.exists)
			spit(d.path("ALL.TXT"), old);
		ASSERT_EQ(symlink("ALL.TXT", d.path("link.txt").c_str()), 0);
		if (c.linked) {
			ASSERT_EQ(link(d.path("ALL.TXT").c_str(), d.path("OTHER.TXT").c_str()), 0);
		}
		std::vector<sysfault> also;
		if (c.inplace)
			also = {fault(sysop::opentmp, -1, "", EACCES)};
		const std::vector<std::string> was = listdir(d.dir);
		int status = run_in(d, o, {}, also, [&] { setenv("TMPDIR", t.dir.c_str(), 1); });
		std::string said = slurp(o.path("stdout"));
		if (!c.exists) {
			EXPECT_EQ(status, 0) << c.way;
			EXPECT_NE(said.find("Proccessing:  one.lst\r\nError opening none.lst\r\nError opening ./ALL.TXT\r\n"
			                    "Proccessing:  one.lst\r\n"),
			    std::string::npos) << c.way << ": " << said;
			EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: quillmtx.cfg:5: none.lst: No such file or directory\n"
			    "quillmtx: quillmtx.cfg:7: ./ALL.TXT: No such file or directory\n"
			    "quillmtx: quillmtx.cfg:8: one.lst: already merged at line 4: its files count twice\n") << c.way;
			continue;
		}
		EXPECT_EQ(status, 1) << c.way;
		EXPECT_EQ(said.find("Proccessing"), std::string::npos) << c.way << ": " << said;
		EXPECT_EQ(said.find("none.lst"), std::string::npos) << c.way << ": " << said;
		EXPECT_EQ(said.substr(said.size() - std::min<size_t>(said.size(), 23)), "Error opening ALL.TXT\r\n") << c.way;
		EXPECT_EQ(slurp(o.path("stderr")),
		    "quillmtx: quillmtx.cfg:2: ALL.TXT: also named as a listing in quillmtx.cfg:7; left as it was\n") << c.way;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << c.way;
		EXPECT_EQ(inode(d.path("ALL.TXT")), inode(d.path("link.txt"))) << c.way;
		EXPECT_EQ(listdir(d.dir), was) << c.way;
		EXPECT_EQ(listdir(t.dir), std::vector<std::string>{}) << c.way;
	}
}

// The configuration changed between its reading ahead and its reading
// again (an editor saving it meanwhile): the lines up to the combined
// listing's are not those read the first time, so the run does not know
// what it was asked to do. It ends as a failed read does, yesterday's
// listing kept. The change is made as the reader goes back to the start.
TEST(setups, configuration_changed_between_its_readings_fails_the_run)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string cfg = "// one\r\n// two\r\nALL.TXT\r\nBoard\r\none.lst\r\n";
	const struct {
		const char *what;
		std::string now;
	} cases[] = {
	    {"shorter", "// one\r\n"},
	    {"a comment made a value", "// one\r\nALL.TXT\r\nALL.TXT\r\nBoard\r\none.lst\r\n"},
	    {"a byte-order mark added", "\xef\xbb\xbf// one\r\n// two\r\nALL.TXT\r\nBoard\r\none.lst\r\n"},
	};

	for (const auto &c : cases) {
		tmpdir d, o;
		spit(d.path("quillmtx.cfg"), cfg);
		spit(d.path("one.lst"), one);
		spit(d.path("ALL.TXT"), old);
		static std::string path, now;
		path = d.path("quillmtx.cfg");
		now = c.now;
		int status = run_in(d, o, {}, {}, [] {
			static off_t (*was)(int, off_t, int) = os.lseek.now;
			os.lseek.now = [](int fd, off_t off, int whence) {
				int w = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
				if (w < 0 || write(w, now.data(), now.size()) != static_cast<ssize_t>(now.size()) || close(w) != 0)
					_exit(125);
				return was(fd, off, whence);
			};
		});
		ASSERT_NE(status, 125) << c.what;
		EXPECT_EQ(status, 1) << c.what;
		EXPECT_EQ(lastsaid(o), "Error reading quillmtx.cfg") << c.what;
		EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: quillmtx.cfg: Input/output error\n") << c.what;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << c.what;
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "one.lst", "quillmtx.cfg"})) << c.what;
	}
}

// A name that comes to name the combined listing after the read ahead
// looked at it (here a link made as the reader goes back to the start)
// is found when that listing is opened: where yesterday's listing is
// still whole the run ends, leaving it; written in place, where it is
// already today's, that listing is skipped. Never is the combined
// listing copied into itself.
TEST(setups, listing_that_became_the_output_after_the_read_ahead_is_refused_at_its_open)
{
	SKIP_UNLESS_CONFINABLE();
	for (bool inplace : {false, true}) {
		tmpdir d, o, t;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\nlater.lst\r\n");
		spit(d.path("one.lst"), one);
		spit(d.path("ALL.TXT"), old);
		static std::string link;
		link = d.path("later.lst");
		std::vector<sysfault> also;
		if (inplace)
			also = {fault(sysop::opentmp, -1, "", EACCES)};
		int status = run_in(d, o, {}, also, [&] {
			setenv("TMPDIR", t.dir.c_str(), 1);
			static off_t (*was)(int, off_t, int) = os.lseek.now;
			os.lseek.now = [](int fd, off_t off, int whence) {
				if (symlink("ALL.TXT", link.c_str()) != 0 && errno != EEXIST)
					_exit(125);
				return was(fd, off, whence);
			};
		});
		const std::string where = inplace ? "in place" : "replaced";
		ASSERT_NE(status, 125) << where;
		std::string said = slurp(o.path("stdout")), all = slurp(d.path("ALL.TXT"));
		EXPECT_NE(said.find("Proccessing:  one.lst\r\n"), std::string::npos) << where;
		EXPECT_EQ(said.find("Proccessing:  later.lst"), std::string::npos) << where;
		if (inplace) {
			EXPECT_EQ(status, 0) << where;
			EXPECT_EQ(lastsaid(o), "Error opening later.lst") << where;
			EXPECT_EQ(all.size(), 732 + one.size() + 8) << where;
			EXPECT_EQ(slurp(o.path("stderr")), inplacehint(EACCES, t.dir) + "quillmtx: quillmtx.cfg:4: later.lst: is the combined listing\n")
			    << where;
		} else {
			EXPECT_EQ(status, 1) << where;
			EXPECT_EQ(lastsaid(o), "Error opening ALL.TXT") << where;
			EXPECT_EQ(all, old) << where;
			EXPECT_EQ(slurp(o.path("stderr")),
			    "quillmtx: quillmtx.cfg:1: ALL.TXT: also named as a listing in quillmtx.cfg:4; left as it was\n")
			    << where;
		}
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "later.lst", "one.lst", "quillmtx.cfg"})) << where;
	}
}

// Another program holds the listing's lock for longer than a run waits:
// another run writing it, or a reader holding it shared (flock -s). The
// run fails with the reason, and yesterday's listing is untouched: when
// the lock is met at the copy over the listing, and where the listing is
// written in place, when it is met before the listing is emptied.
TEST(setups, listing_locked_by_another_program_is_left_as_it_was)
{
	SKIP_UNLESS_CONFINABLE();
	const std::string why = "ALL.TXT: locked by another program (another run, or a reader); tried for 10 s\n";
	const struct {
		int lock;
		bool inplace;
		const char *message;
	} cases[] = {{LOCK_EX, false, "Error writing ALL.TXT"}, {LOCK_SH, false, "Error writing ALL.TXT"},
	    {LOCK_SH, true, "Error opening ALL.TXT"}};

	// All at once, so that the test waits out the lock once.
	struct lockrun {
		tmpdir d, o, t;
		int held = -1;
		pid_t pid = -1;
	};
	std::vector<std::unique_ptr<lockrun>> runs;
	for (const auto &c : cases) {
		runs.emplace_back(new lockrun);
		lockrun &r = *runs.back();
		std::vector<sysfault> nowhere;
		if (c.inplace) {
			spit(r.d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
			spit(r.d.path("one.lst"), one);
			spit(r.d.path("ALL.TXT"), old);
			nowhere = {fault(sysop::opentmp, -1, ".", EACCES), fault(sysop::opentmp, -1, r.t.dir, EACCES),
			    fault(sysop::opentmp, -1, "/var/tmp", EACCES), fault(sysop::opentmp, -1, "/tmp", EACCES)};
		} else
			linked(r.d);
		r.held = open(r.d.path("ALL.TXT").c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_GE(r.held, 0);
		ASSERT_EQ(flock(r.held, c.lock), 0);
		r.pid = spawn([&] { _exit(run_in(r.d, r.o, {}, nowhere, [&] { setenv("TMPDIR", r.t.dir.c_str(), 1); })); });
		ASSERT_GT(r.pid, 0);
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const auto &c = cases[i];
		lockrun &r = *runs[i];
		const std::string where = std::string(c.lock == LOCK_EX ? "a run" : "a reader") + (c.inplace ? ", in place" : "");
		EXPECT_EQ(waitexit(r.pid), 1) << where;
		EXPECT_EQ(slurp(r.d.path("ALL.TXT")), old) << where;
		EXPECT_EQ(lastsaid(r.o), c.message) << where;
		// Written in place, the run first says why it is, and the
		// lock is met as the listing is opened: the line is named.
		EXPECT_EQ(slurp(r.o.path("stderr")),
		    c.inplace ? inplacehint(EACCES, r.t.dir) + "quillmtx: quillmtx.cfg:1: " + why
		              : "quillmtx: " + why)
		    << where;
		EXPECT_EQ(listdir(r.t.dir), std::vector<std::string>{}) << where;
		(void)close(r.held);
	}
}

// Why a run gave up on another's lock: the lock's own words, in this
// one place, never the system's for EWOULDBLOCK.
const std::string lockwhy = "locked by another program (another run, or a reader); tried for 10 s";

// The temporary folders, where the listing's own refuses a new file:
// $TMPDIR, then /var/tmp, then /tmp, each passed over when it is missing,
// not a folder, unwritable or full (less room than yesterday's listing
// took), and the listing written in place only where none will do, the
// reason for each folder told. Which folder took the new file is shown by
// a disk that fills under it: the hint names that folder and its room.
// Each run is in a mount namespace of its own, where /var/tmp and /tmp
// are folders of the fixture and the full ones small file systems.
TEST(setups, temporary_folders_are_tried_in_turn)
{
	SKIP_UNLESS_CONFINABLE();
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to lay folders of its own over /var/tmp and /tmp";
	// The fixture where the folders laid over it do not hide it.
	char *cwd = getcwd(nullptr, 0);
	const std::string base = cwd != nullptr ? cwd : "";
	free(cwd);
	if (base.empty() || base.compare(0, 5, "/tmp/") == 0 || base.compare(0, 9, "/var/tmp/") == 0)
		GTEST_SKIP() << "the tests run under /tmp or /var/tmp, which the run's own would hide";
	tmpdir t(base);
	const std::string missing = t.path("missing"), file = t.path("file"), shut = t.path("shut"),
	    full = t.path("full"), small = t.path("small"), ok = t.path("ok");
	for (const auto &dir : {t.path("var"), t.path("tmp"), shut, full, small, ok})
		ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
	spit(file, "not a folder");
	const sysfault beside = fault(sysop::opentmp, -1, ".", EACCES);
	const struct {
		std::string tmpdir;
		std::vector<sysfault> refused;	// beside it, and these folders
		std::string used;		// "" in place
		std::string said;		// in place: why not elsewhere
	} cases[] = {
	    {ok, {}, ok, ""},
	    {missing, {}, "/var/tmp", ""},
	    {file, {}, "/var/tmp", ""},
	    {shut, {fault(sysop::opentmp, -1, shut, EACCES)}, "/var/tmp", ""},
	    {full, {}, "/var/tmp", ""},
	    {"relative", {}, "/var/tmp", ""},
	    {missing, {fault(sysop::opentmp, -1, "/var/tmp", EROFS)}, "/tmp", ""},
	    {file, {fault(sysop::opentmp, -1, "/var/tmp", EACCES), fault(sysop::opentmp, -1, "/tmp", EPERM)}, "",
	        "no new file could be made beside it (Permission denied), in " + file +
	        " (Not a directory), in /var/tmp (Permission denied) or in /tmp (Operation not permitted)"},
	};

	for (const auto &c : cases)
		for (bool fills : {false, true}) {
			tmpdir d(base), o(base);
			spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
			spit(d.path("one.lst"), one);
			spit(d.path("ALL.TXT"), old);
			ino_t was = inode(d.path("ALL.TXT"));
			std::vector<sysfault> also = c.refused;
			also.push_back(beside);
			const sysfault fill = fills && !c.used.empty() ? fault(sysop::write, 1, newfile, ENOSPC) : sysfault{};
			int status = run_in(d, o, fill, also, [&] {
				// A mount namespace of the run's own: nothing
				// of the machine's changes.
				if (unshare(CLONE_NEWNS) != 0 ||
				    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
				    mount(t.path("var").c_str(), "/var/tmp", nullptr, MS_BIND, nullptr) != 0 ||
				    mount(t.path("tmp").c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0 ||
				    mount("none", full.c_str(), "tmpfs", 0, "size=64k") != 0 ||
				    mount("none", small.c_str(), "tmpfs", 0, "size=64k") != 0)
					_exit(77);
				// Full: no page left.
				spit(full + "/filler", std::string(61 * 1024, 'x'));
				setenv("TMPDIR", c.tmpdir.c_str(), 1);
			});
			const std::string where = c.tmpdir + (fills ? ", the disk full" : "");
			if (status == 77)
				GTEST_SKIP() << "no mount namespace here";
			const std::string said = slurp(o.path("stderr"));
			for (const auto &dir : {t.path("var"), t.path("tmp"), ok})
				EXPECT_EQ(listdir(dir), std::vector<std::string>{}) << where;
			if (c.used.empty()) {
				EXPECT_EQ(status, 0) << where;
				EXPECT_EQ(said, "quillmtx: quillmtx.cfg:1: ALL.TXT: " + c.said + ": written in place\n") << where;
				EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << where;
				continue;
			}
			if (!fills) {
				EXPECT_EQ(status, 0) << where;
				EXPECT_EQ(said, "") << where;
				EXPECT_EQ(inode(d.path("ALL.TXT")), was) << where;
				EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << where;
				continue;
			}
			EXPECT_EQ(status, 1) << where;
			EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
			EXPECT_NE(said.find("bytes were free in " + c.used + " when the run began"), std::string::npos)
			    << where << ": " << said;
		}
}

// A temporary folder with room for yesterday's listing but not today's
// fills: the run fails, yesterday's listing stays, and the hint names
// that folder and the bytes any run could use there.
TEST(setups, full_temporary_folder_is_the_one_named)
{
	SKIP_UNLESS_CONFINABLE();
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to mount a small file system";
	tmpdir d, o, t;
	std::string big;
	while (big.size() < 200 * 1024)
		big += "BIG" + std::to_string(big.size()) + ".ZIP      1000 a file\r\n";
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), "Area one\r\n" + big);
	spit(d.path("ALL.TXT"), old);
	int status = run_in(d, o, {}, {fault(sysop::opentmp, -1, ".", EACCES)}, [&] {
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		    mount("none", t.dir.c_str(), "tmpfs", 0, "size=64k") != 0)
			_exit(77);
		setenv("TMPDIR", t.dir.c_str(), 1);
	});
	if (status == 77)
		GTEST_SKIP() << "no mount namespace here";
	EXPECT_EQ(status, 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_EQ(slurp(o.path("stderr")),
	    "quillmtx: ALL.TXT: No space left on device\n"
	    "quillmtx: quillmtx.cfg:1: ALL.TXT: replacing it needs room for two copies at once: yesterday's "
	    "listing (" + std::to_string(old.size()) + " bytes) stays until today's is whole; 65536 bytes were "
	    "free in " + t.dir + " when the run began\n");
	EXPECT_EQ(listdir(t.dir), std::vector<std::string>{});
}

// Another run holds the listing's lock. Released within the time a run
// waits, the run waits for it and succeeds; held longer, the run fails
// with the lock's reason and yesterday's listing is untouched, written
// over after its copy (a second name) or in place from the start (no new
// file can be made anywhere).
TEST(setups, listing_locked_by_another_run_is_left_as_it_was)
{
	SKIP_UNLESS_CONFINABLE();
	ASSERT_NE(lockwhy, strerror(EWOULDBLOCK));
	const struct {
		const char *what;
		bool inplace;
		int heldfor;	// seconds; 0: longer than the run waits
		std::string said;
	} cases[] = {
	    {"copied, released after a second", false, 1, ""},
	    {"copied, held", false, 0, "quillmtx: ALL.TXT: " + lockwhy + "\n"},
	    {"in place, released after a second", true, 1, ""},
	    {"in place, held", true, 0, "quillmtx: quillmtx.cfg:1: ALL.TXT: " + lockwhy + "\n"},
	};

	// All at once, so that the test waits for the lock once.
	struct lockrun {
		tmpdir d, o, t;
		int held = -1;
		pid_t pid = -1;
	};
	std::vector<std::unique_ptr<lockrun>> runs;
	std::vector<int> helds;
	for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
		runs.emplace_back(new lockrun);
		lockrun &r = *runs.back();
		linked(r.d);
		r.held = open(r.d.path("ALL.TXT").c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_GE(r.held, 0);
		ASSERT_EQ(flock(r.held, LOCK_EX), 0);
		helds.push_back(r.held);
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const auto &c = cases[i];
		lockrun &r = *runs[i];
		r.pid = spawn([&] {
			// A run's copy of a descriptor would hold its lock too.
			for (int h : helds)
				(void)close(h);
			std::vector<sysfault> refused;
			if (c.inplace)
				refused = {fault(sysop::opentmp, -1, ".", EACCES), fault(sysop::opentmp, -1, r.t.dir, EACCES),
				    fault(sysop::opentmp, -1, "/var/tmp", EACCES), fault(sysop::opentmp, -1, "/tmp", EACCES)};
			_exit(run_in(r.d, r.o, {}, refused, [&] { setenv("TMPDIR", r.t.dir.c_str(), 1); }, {r.t.dir}));
		});
		ASSERT_GT(r.pid, 0);
	}
	std::vector<std::thread> releases;
	for (size_t i = 0; i < runs.size(); i++)
		if (cases[i].heldfor > 0)
			releases.emplace_back([&, i] {
				std::this_thread::sleep_for(std::chrono::seconds(cases[i].heldfor));
				(void)close(runs[i]->held);
			});
	for (size_t i = 0; i < runs.size(); i++) {
		const auto &c = cases[i];
		lockrun &r = *runs[i];
		int status = waitexit(r.pid);
		// Written in place, the run first says why.
		EXPECT_EQ(slurp(r.o.path("stderr")), (c.inplace ? inplacehint(EACCES, r.t.dir) : "") + c.said) << c.what;
		if (c.heldfor > 0) {
			EXPECT_EQ(status, 0) << c.what;
			EXPECT_EQ(slurp(r.d.path("ALL.TXT")).size(), 732 + one.size() + 8) << c.what;
		} else {
			(void)close(r.held);
			EXPECT_EQ(status, 1) << c.what;
			EXPECT_EQ(slurp(r.d.path("ALL.TXT")), old) << c.what;
			EXPECT_EQ(lastsaid(r.o), c.inplace ? "Error opening ALL.TXT" : "Error writing ALL.TXT") << c.what;
		}
		EXPECT_EQ(slurp(r.d.path("OTHER.TXT")), slurp(r.d.path("ALL.TXT"))) << c.what;
		EXPECT_TRUE(holdsonly(r.d.dir, {"ALL.TXT", "OTHER.TXT", "one.lst", "quillmtx.cfg"})) << c.what;
		EXPECT_TRUE(holdsonly(r.t.dir, {})) << c.what;
	}
	for (auto &t : releases)
		t.join();
}

// A FIFO as the combined listing: its reader gets the whole listing,
// totals and all, as a regular file would hold it.
TEST(setups, fifo_output_gets_the_whole_listing)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d, o, r;
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), one);
	ASSERT_EQ(run_in(d, o, {}), 0);
	std::string want = slurp(d.path("ALL.TXT"));
	ASSERT_EQ(unlink(d.path("ALL.TXT").c_str()), 0);
	ASSERT_EQ(mkfifo(d.path("ALL.TXT").c_str(), 0600), 0);
	std::string got;
	// The reader is there before the run opens the FIFO.
	int fd = open(d.path("ALL.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
	pid_t pid = spawn([&] {
		_exit(run_in(d, o, {}));
	});
	char buf[4096];
	ssize_t n;
	// Until the writer has opened it, a read sees no writer: end of file.
	while ((n = read(fd, buf, sizeof buf)) >= 0) {
		if (n == 0 && !got.empty())
			break;
		got.append(buf, static_cast<size_t>(n));
	}
	(void)close(fd);
	EXPECT_EQ(waitexit(pid), 0);
	ASSERT_EQ(got.size(), want.size());
	got.replace(328, 16, want.substr(328, 16));
	EXPECT_EQ(got, want);
}

// Waits for the child `pid` for at most `seconds`, then kills it: a run
// that hangs fails its test rather than the suite. Its exitcode, or -1
// when it had to be killed.
int
waitatmost(pid_t pid, int seconds)
{
	int status;

	for (int i = 0; i < seconds * 100; i++) {
		pid_t r = waitpid(pid, &status, WNOHANG);
		if (r == pid)
			return exitcode(status);
		if (r == -1)
			return -1;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	(void)kill(pid, SIGKILL);
	(void)waitpid(pid, &status, 0);
	return -1;
}

// A FIFO as the combined listing that nobody reads fails at once, as a
// shell's > fails with O_NONBLOCK, rather than waiting for a reader that
// may never come; and one whose reader is there, where no new file can
// be made anywhere, is refused: written in place it could not be sought
// back to for its totals, and its reader would get a part. The reader
// gets nothing.
TEST(setups, fifo_output_without_a_reader_or_a_new_file_is_refused)
{
	SKIP_UNLESS_CONFINABLE();
	for (bool reader : {false, true}) {
		tmpdir d, o, t;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
		spit(d.path("one.lst"), one);
		ASSERT_EQ(mkfifo(d.path("ALL.TXT").c_str(), 0600), 0);
		int fd = -1;
		if (reader) {
			fd = open(d.path("ALL.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
			ASSERT_GE(fd, 0);
		}
		pid_t pid = spawn([&] {
			std::vector<sysfault> refused;
			if (reader)
				refused = {fault(sysop::opentmp, -1, ".", EACCES), fault(sysop::opentmp, -1, t.dir, EACCES),
				    fault(sysop::opentmp, -1, "/var/tmp", EACCES), fault(sysop::opentmp, -1, "/tmp", EACCES)};
			// A run still waiting when this child is killed goes too.
			_exit(run_in(d, o, {}, refused, [&] {
				if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
					_exit(125);
				setenv("TMPDIR", t.dir.c_str(), 1);
			}, {t.dir}));
		});
		int status = waitatmost(pid, 30);
		const std::string where = reader ? "no new file" : "no reader";
		EXPECT_EQ(status, 1) << where << (status == -1 ? ": still waiting after 30 s" : "");
		EXPECT_EQ(lastsaid(o), "Error opening ALL.TXT") << where;
		// Where no new file could be made, each folder's reason.
		std::string nonew = inplacehint(EACCES, t.dir);
		nonew.replace(nonew.find(": written in place"), 18, "");
		EXPECT_EQ(slurp(o.path("stderr")),
		    reader ? nonew : "quillmtx: quillmtx.cfg:1: ALL.TXT: " + std::string(strerror(ENXIO)) + "\n")
		    << where;
		if (reader) {
			char buf[4096];
			EXPECT_EQ(read(fd, buf, sizeof buf), 0) << where;
			(void)close(fd);
		}
		EXPECT_TRUE(holdsonly(t.dir, {})) << where;
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg"})) << where;
	}
}

// On a full disk, the hint names the combined listing's line (here the
// second: a comment comes first) and the room there was for the run: on
// the disk of the listing, not of the current directory (the listing is
// reached through a link onto another file system), and without the
// blocks kept for root, which no other user's run may take. The disks
// change while the test runs (other programs write there): the room told
// must only be nearer the right figure than the wrong one.
TEST(setups, full_disk_hint_names_the_line_and_the_room_on_the_listing_s_disk)
{
	SKIP_UNLESS_CONFINABLE();
	struct statvfs here, shm;
	tmpdir probe;
	if (statvfs(probe.dir.c_str(), &here) != 0 || statvfs("/dev/shm", &shm) != 0 || shm.f_bavail == 0)
		GTEST_SKIP() << "no /dev/shm to put the listing on";
	for (bool away : {false, true}) {
		tmpdir d, o, elsewhere(away ? "/dev/shm" : "");
		spit(d.path("quillmtx.cfg"), "// the night's board\r\nALL.TXT\r\nBoard\r\none.lst\r\n");
		spit(d.path("one.lst"), one);
		spit(elsewhere.path("ALL.TXT"), old);
		if (away)
			ASSERT_EQ(symlink(elsewhere.path("ALL.TXT").c_str(), d.path("ALL.TXT").c_str()), 0);
		else
			ASSERT_EQ(rename(elsewhere.path("ALL.TXT").c_str(), d.path("ALL.TXT").c_str()), 0);
		EXPECT_EQ(run_in(d, o, fault(sysop::write, 1, newfile, ENOSPC), {}, {}, {elsewhere.dir}), 1);
		const std::string where = away ? "on another disk" : "beside";
		std::string said = slurp(o.path("stderr"));
		const std::string want = "quillmtx: ALL.TXT: No space left on device\nquillmtx: quillmtx.cfg:2: ALL.TXT: "
		    "replacing it needs room for two copies at once: yesterday's listing (" + std::to_string(old.size()) +
		    " bytes) stays until today's is whole; ";
		ASSERT_EQ(said.substr(0, want.size()), want) << where;
		long long told = std::atoll(said.c_str() + want.size());
		EXPECT_EQ(said.substr(want.size()), std::to_string(told) + " bytes were free when the run began\n") << where;
		EXPECT_EQ(slurp(elsewhere.path("ALL.TXT")), away ? old : "") << where;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
		struct statvfs v, wrong;
		ASSERT_EQ(statvfs(away ? "/dev/shm" : d.dir.c_str(), &v), 0);
		ASSERT_EQ(statvfs(d.dir.c_str(), &wrong), 0);
		long long right = static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
		// The wrong figure: the current directory's disk, or root's
		// reserve counted.
		long long alt = away ? static_cast<long long>(wrong.f_bavail) * static_cast<long long>(wrong.f_frsize) :
		                       static_cast<long long>(v.f_bfree) * static_cast<long long>(v.f_frsize);
		if (std::llabs(alt - right) < (1LL << 26)) {
			std::printf("%s: the wrong figure is too near the right one here to tell\n", where.c_str());
			continue;
		}
		EXPECT_LT(std::llabs(told - right), std::llabs(alt - right) / 2)
		    << where << ": told " << told << ", free " << right << ", not " << alt;
	}
}

// Listings that are no regular files (folders, here) are each closed
// once refused: a configuration of more of them than the run may have
// descriptors still reaches the listing after them.
TEST(setups, many_folder_lines_leave_descriptors_for_the_listing_after_them)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d, o;
	std::string cfg = "ALL.TXT\r\nBoard\r\n";
	for (int i = 0; i < 1100; i++)
		cfg += "area\r\n";
	spit(d.path("quillmtx.cfg"), cfg + "one.lst\r\n");
	spit(d.path("one.lst"), one);
	ASSERT_EQ(mkdir(d.path("area").c_str(), 0755), 0);
	int status = run_in(d, o, {}, {}, [] {
		struct rlimit lim = {64, 64};
		if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
			_exit(125);
	});
	ASSERT_NE(status, 125);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(lastsaid(o), "Proccessing:  one.lst");
	std::string said = slurp(o.path("stderr"));
	EXPECT_EQ(said.find("Too many open files"), std::string::npos) << said.substr(0, 300);
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1100);
	EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8);
}

// A listing whose size as opened is 0 although it gives data (a file of
// /proc, whose reads come a page at a time) is read to its end, not to
// its first short read. Its size shown as 0 here, and every read of it
// short: half the bytes asked for, so the listing is longer than two
// buffers.
TEST(setups, listing_of_no_size_is_read_to_its_end)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d, o;
	std::string big = "Area big\r\n";
	for (int i = 0; big.size() < 3 * BUFSIZE; i++)
		big += "F" + std::to_string(i) + ".ZIP       " + std::to_string(1000 + i) + " a file\r\n";
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\nbig.lst\r\n");
	spit(d.path("big.lst"), big);
	static ino_t ino;
	ino = inode(d.path("big.lst"));
	sysfault shortreads = fault(sysop::read, -1, "big.lst", 0);
	shortreads.how = sysfail::partial;
	int status = run_in(d, o, {}, {shortreads}, [] {
		static int (*was)(int, struct stat *) = os.fstat.now;
		os.fstat.now = [](int fd, struct stat *st) {
			int r = was(fd, st);
			if (r == 0 && st->st_ino == ino)
				st->st_size = 0;
			return r;
		};
	});
	EXPECT_EQ(status, 0);
	EXPECT_EQ(slurp(o.path("stderr")), "");
	std::string all = slurp(d.path("ALL.TXT"));
	EXPECT_EQ(all.size(), 732 + big.size() + 8);
	EXPECT_NE(all.find(big), std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

// A configuration line longer than the memory the run may have: a
// message and a reason, status 1, yesterday's listing kept; never an
// abort.
TEST(setups, line_longer_than_memory_is_a_message)
{
	SKIP_UNLESS_CONFINABLE();
#ifdef SANITIZED
	GTEST_SKIP() << "the sanitizer's shadow memory needs more than the limit";
#else
	tmpdir d, o;
	spit(d.path("ALL.TXT"), old);
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\n");
	// A sparse line of 512 MiB of NULs, then its line feed.
	int fd = open(d.path("quillmtx.cfg").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(ftruncate(fd, off_t(512) << 20), 0);
	ASSERT_EQ(write(fd, "\n", 1), 1);
	(void)close(fd);
	int status = run_in(d, o, {}, {}, [] {
		struct rlimit lim = {rlim_t(256) << 20, rlim_t(256) << 20};
		if (setrlimit(RLIMIT_AS, &lim) != 0)
			_exit(126);
		// An emulator may not keep to the limit (qemu-user does not).
		void *p = malloc(size_t(300) << 20);
		if (p != nullptr)
			_exit(125);
	});
	if (status == 125)
		GTEST_SKIP() << "the memory limit is not kept here";
	EXPECT_EQ(status, 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_EQ(lastsaid(o), "Error reading quillmtx.cfg");
	EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: quillmtx.cfg: Cannot allocate memory\n");
	EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "quillmtx.cfg"}));
#endif
}

// The old listing's attributes come from the file the run opened, not
// from its name: a member of a group-writable directory who swaps the
// name for a link to another file while the run works gets nothing of
// that file's onto the new listing. The swap is made at the first
// change of mode, just before the attributes are copied.
TEST(setups, attributes_come_from_the_file_opened_not_its_name)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d, o;
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), one);
	spit(d.path("ALL.TXT"), old);
	spit(d.path("secret"), "root's own\n");
	if (setxattr(d.path("ALL.TXT").c_str(), "user.board", "area1", 5, 0) != 0 ||
	    setxattr(d.path("secret").c_str(), "user.secret", "hidden", 6, 0) != 0)
		GTEST_SKIP() << "no user attributes here";
	static std::string dir;
	dir = d.dir;
	int status = run_in(d, o, {}, {}, [] {
		static int (*was)(int, mode_t) = os.fchmod.now;
		os.fchmod.now = [](int fd, mode_t mode) {
			static bool swapped;
			if (!swapped) {
				swapped = true;
				if (rename((dir + "/ALL.TXT").c_str(), (dir + "/ALL.OLD").c_str()) != 0 ||
				    symlink("secret", (dir + "/ALL.TXT").c_str()) != 0)
					_exit(125);
			}
			return was(fd, mode);
		};
	});
	ASSERT_NE(status, 125) << "the name could not be swapped";
	EXPECT_EQ(status, 0);
	char v[16] = {};
	EXPECT_EQ(getxattr(d.path("ALL.TXT").c_str(), "user.board", v, sizeof v), 5);
	EXPECT_EQ(getxattr(d.path("ALL.TXT").c_str(), "user.secret", v, sizeof v), -1);
	EXPECT_EQ(slurp(d.path("secret")), "root's own\n");
}

// The copy over a listing with a second name: the room asked for first,
// which a file system without reservations refuses (the copy goes on, as
// it always could there) and a full disk refuses (yesterday's listing
// stays); then the copy is synced (a failure puts yesterday's back) and
// the listing closed, and a failure of either fails the run, with its
// reason.
TEST(setups, copy_over_the_old_listing_fails_only_for_its_own_failures)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		sysfault f;
		int status;
		bool kept;
	} cases[] = {
	    {fault(sysop::fallocate, 1, "ALL.TXT", EOPNOTSUPP), 0, false},
	    {fault(sysop::fallocate, 1, "ALL.TXT", ENOSYS), 0, false},
	    {fault(sysop::fallocate, 1, "ALL.TXT", ENOSPC), 1, true},
	    // A copy that cannot be synced is undone from the journal.
	    {fault(sysop::fsync, 1, "ALL.TXT", EIO), 1, true},
	    // The first close of its name is of the look at what it is, the
	    // second of the way in that read yesterday's for the journal;
	    // the third comes once today's is synced.
	    {fault(sysop::close, 3, "ALL.TXT", EIO), 1, false},
	};

	for (const auto &c : cases) {
		tmpdir d, o;
		linked(d);
		const std::string where = std::string(sysname(c.f.op)) + " " + strerror(c.f.err);
		fake_unstrike();
		EXPECT_EQ(run_in(d, o, c.f), c.status) << where;
		EXPECT_TRUE(fake_struck()) << where;
		std::string said = slurp(o.path("stderr"));
		if (c.status == 0) {
			EXPECT_EQ(said, "") << where;
		} else {
			EXPECT_EQ(lastsaid(o), "Error writing ALL.TXT") << where;
			EXPECT_EQ(said.substr(0, said.find('\n') + 1), "quillmtx: ALL.TXT: " + std::string(strerror(c.f.err)) + "\n")
			    << where;
		}
		if (c.kept) {
			EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
		} else {
			EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << where;
		}
		EXPECT_EQ(slurp(d.path("OTHER.TXT")), slurp(d.path("ALL.TXT"))) << where;
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "OTHER.TXT", "one.lst", "quillmtx.cfg"})) << where;
	}
}

// A device as the combined listing may be standard output too: nothing
// of either is kept, so nothing can be lost.
TEST(setups, device_output_that_is_standard_output_too_is_written)
{
	tmpdir d, o;
	spit(d.path("quillmtx.cfg"), "null\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), one);
	ASSERT_EQ(symlink("/dev/null", d.path("null").c_str()), 0);
	int status = waitexit(spawn([&] {
		int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
		int err = open(o.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(d.dir.c_str()) != 0)
			_exit(127);
		setenv("TERM", "dumb", 1);
		_exit(run());
	}));
	EXPECT_EQ(status, 0);
	EXPECT_EQ(slurp(o.path("stderr")), "");
}

// In a sticky directory that is not the run's, a rename over another
// user's listing is refused, so it is copied over in place (the same
// file); the run's own listing there is replaced as anywhere (a new
// file). Another user's in a sticky directory the run owns might be
// renamed over, but the new file could not be given its owner: it is
// copied over too, and keeps it. Run as an unprivileged user, since root
// may rename any file.
TEST(setups, sticky_directory_copies_over_only_another_users_listing)
{
	SKIP_UNLESS_CONFINABLE();
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to be two other users";
	const uid_t runner = 65534, other = 65533;
	const struct {
		const char *what;
		uid_t dirowner, fileowner;
		mode_t dirmode;
		bool copied;
	} cases[] = {
	    // Sticky and writable by the runner's group alone, so that
	    // fs.protected_regular=1 lets the open through; at 2 it is
	    // refused, as a shell's would be.
	    {"own listing", 0, runner, 01770, false},
	    {"another's listing", 0, other, 01770, true},
	    // The runner's own directory, which no one else may write.
	    {"another's listing in the run's directory", runner, other, 01755, true},
	};
	bool level2 = slurp("/proc/sys/fs/protected_regular") == "2\n";
	for (const auto &c : cases) {
		if (level2 && (c.dirmode & 020) != 0 && c.fileowner != runner)
			continue;
		tmpdir d, o;
		ASSERT_EQ(chown(d.dir.c_str(), c.dirowner, runner), 0);
		ASSERT_EQ(chmod(d.dir.c_str(), c.dirmode), 0);
		ASSERT_EQ(chmod(o.dir.c_str(), 0777), 0);
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
		spit(d.path("one.lst"), one);
		spit(d.path("ALL.TXT"), old);
		ASSERT_EQ(chmod(d.path("ALL.TXT").c_str(), 0666), 0);
		ASSERT_EQ(chown(d.path("ALL.TXT").c_str(), c.fileowner, c.fileowner), 0);
		ino_t was = inode(d.path("ALL.TXT"));
		int status = run_in(d, o, {}, {}, [&] {
			if (setgroups(0, nullptr) != 0 || setresgid(runner, runner, runner) != 0 ||
			    setresuid(runner, runner, runner) != 0)
				_exit(125);
		});
		ASSERT_NE(status, 125) << c.what;
		EXPECT_EQ(status, 0) << c.what << ": " << slurp(o.path("stderr"));
		EXPECT_EQ(inode(d.path("ALL.TXT")) == was, c.copied) << c.what;
		struct stat st;
		ASSERT_EQ(stat(d.path("ALL.TXT").c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, c.fileowner) << c.what;
		EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << c.what;
		EXPECT_TRUE(holdsonly(d.dir, {"ALL.TXT", "one.lst", "quillmtx.cfg"})) << c.what;
	}
}

}	// namespace
