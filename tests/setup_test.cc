// The combined listing in the setups where it cannot simply be renamed
// over: written whole into a new file first, and only then copied over
// the old one, so that every failure before that copy keeps yesterday's
// listing whole, under every name it has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fakesys.h"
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
// fault `f` and the faults `also` that stay; the exit status.
int
run_in(const tmpdir &d, const tmpdir &o, const sysfault &f, const std::vector<sysfault> &also = {},
    const std::function<void()> &before = {})
{
	return waitexit(spawn([&] {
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
		EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "OTHER.TXT", "one.lst", "quillmtx.cfg"}))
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

// A directory the run may not make a file in, around a listing it may
// write: the new file is made in the temporary folder and copied over.
// Where no new file can be made anywhere, the listing is written in
// place from the start, and the run says so.
TEST(setups, new_file_refused_beside_is_made_in_the_temporary_folder)
{
	for (bool nowhere : {false, true}) {
		tmpdir d, o, t;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
		spit(d.path("one.lst"), one);
		spit(d.path("ALL.TXT"), old);
		ino_t was = inode(d.path("ALL.TXT"));
		std::vector<sysfault> refused = {fault(sysop::opentmp, -1, ".", EACCES)};
		if (nowhere)
			for (const std::string &dir : {t.dir, std::string("/var/tmp"), std::string("/tmp")})
				refused.push_back(fault(sysop::opentmp, -1, dir, EACCES));
		int status = run_in(d, o, {}, refused, [&] { setenv("TMPDIR", t.dir.c_str(), 1); });
		const std::string where = nowhere ? "nowhere" : "in the temporary folder";
		EXPECT_EQ(status, 0) << where;
		EXPECT_EQ(inode(d.path("ALL.TXT")), was) << where;
		EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << where;
		EXPECT_EQ(listdir(t.dir), std::vector<std::string>{}) << where;
		EXPECT_EQ(slurp(o.path("stderr")),
		    nowhere ? "quillmtx: quillmtx.cfg:1: ALL.TXT: no new file could be made beside it (Permission "
		              "denied), in " + t.dir + " (Permission denied), in /var/tmp (Permission denied) or in "
		              "/tmp (Permission denied): written in place\n" : "")
		    << where;
	}
	// A full disk in the temporary folder keeps the old listing.
	tmpdir d, o, t;
	spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
	spit(d.path("one.lst"), one);
	spit(d.path("ALL.TXT"), old);
	EXPECT_EQ(run_in(d, o, fault(sysop::write, 1, newfile, ENOSPC), {fault(sysop::opentmp, -1, ".", EACCES)},
	              [&] { setenv("TMPDIR", t.dir.c_str(), 1); }), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_EQ(listdir(t.dir), std::vector<std::string>{});
}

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

// Another run holds the listing's lock for longer than a run waits:
// the run fails with the reason, and yesterday's listing is untouched.
TEST(setups, listing_locked_by_another_run_is_left_as_it_was)
{
	tmpdir d, o;
	linked(d);
	int held = open(d.path("ALL.TXT").c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	EXPECT_EQ(run_in(d, o, {}), 1);
	EXPECT_EQ(slurp(d.path("ALL.TXT")), old);
	EXPECT_EQ(lastsaid(o), "Error writing ALL.TXT");
	EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: ALL.TXT: another run is writing it\n");
	(void)close(held);
}

// A FIFO as the combined listing: its reader gets the whole listing,
// totals and all, as a regular file would hold it.
TEST(setups, fifo_output_gets_the_whole_listing)
{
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
	EXPECT_EQ(listdir(d.dir), (std::vector<std::string>{"ALL.TXT", "quillmtx.cfg"}));
#endif
}

// The old listing's attributes come from the file the run opened, not
// from its name: a member of a group-writable directory who swaps the
// name for a link to another file while the run works gets nothing of
// that file's onto the new listing. The swap is made at the first
// change of mode, just before the attributes are copied.
TEST(setups, attributes_come_from_the_file_opened_not_its_name)
{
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

// Written over in place, the copy is synced: a sync that fails there
// fails the run.
TEST(setups, failed_sync_of_the_copy_over_the_old_listing_fails_the_run)
{
	tmpdir d, o;
	linked(d);
	EXPECT_EQ(run_in(d, o, fault(sysop::fsync, 1, "ALL.TXT", EIO)), 1);
	EXPECT_EQ(lastsaid(o), "Error writing ALL.TXT");
	EXPECT_EQ(slurp(o.path("stderr")), "quillmtx: ALL.TXT: Input/output error\n");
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
// file). Run as an unprivileged user, since root may rename any file.
TEST(setups, sticky_directory_copies_over_only_another_users_listing)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to be two other users";
	const uid_t runner = 65534, other = 65533;
	// Sticky and writable by the runner's group alone, so that
	// fs.protected_regular=1 lets the open through; at 2 it is
	// refused, as a shell's would be.
	if (slurp("/proc/sys/fs/protected_regular") == "2\n")
		GTEST_SKIP() << "fs.protected_regular=2 refuses the open";
	for (bool own : {true, false}) {
		tmpdir d, o;
		ASSERT_EQ(chown(d.dir.c_str(), 0, runner), 0);
		ASSERT_EQ(chmod(d.dir.c_str(), 01770), 0);
		ASSERT_EQ(chmod(o.dir.c_str(), 0777), 0);
		spit(d.path("quillmtx.cfg"), "ALL.TXT\r\nBoard\r\none.lst\r\n");
		spit(d.path("one.lst"), one);
		spit(d.path("ALL.TXT"), old);
		ASSERT_EQ(chmod(d.path("ALL.TXT").c_str(), 0666), 0);
		ASSERT_EQ(chown(d.path("ALL.TXT").c_str(), own ? runner : other, own ? runner : other), 0);
		ino_t was = inode(d.path("ALL.TXT"));
		int status = run_in(d, o, {}, {}, [&] {
			if (setgroups(0, nullptr) != 0 || setresgid(runner, runner, runner) != 0 ||
			    setresuid(runner, runner, runner) != 0)
				_exit(125);
		});
		const std::string where = own ? "own" : "another's";
		ASSERT_NE(status, 125) << where;
		EXPECT_EQ(status, 0) << where << ": " << slurp(o.path("stderr"));
		EXPECT_EQ(inode(d.path("ALL.TXT")) == was, !own) << where;
		EXPECT_EQ(slurp(d.path("ALL.TXT")).size(), 732 + one.size() + 8) << where;
	}
}

}	// namespace
