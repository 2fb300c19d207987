// Runs the built program in a temporary copy of each fixture directory and
// compares what it leaves there, its standard output and its exit status
// with the fixture's expectations, byte for byte. Each run is confined to
// its directory (confine.cc): in a mount namespace of its own every other
// mount is read-only, so that a faulty build, run as root in CI, cannot
// write anywhere else. Under wine, whose server opens the files, the
// directory of all the runs and wine's own stay writable too; a file that
// a run leaves beside its directory fails it.
//
// A fixture is tests/e2e/NAME/ with
//   in/             the files the run starts with (copied to a fresh directory)
//   setup           optional; lines "link NAME TARGET", "hardlink NAME TARGET",
//                   "fifo NAME", "dir NAME", "move NAME NEWNAME",
//                   "mode NAME OCTAL", "owner NAME UID GID" (the fixture
//                   is skipped unless the tests run as root), "umask
//                   OCTAL" for the run, "user nobody" to run without the
//                   privileges of root (through setpriv), so that
//                   permissions hold, "stdout NAME" to send standard output
//                   to that file of the directory (as a shell's > does),
//                   and "stdout |closed" to send it into a pipe that
//                   nobody reads
//   expect/status   the exit status
//   expect/stderr   optional; standard error, which must be empty without
//                   it; a Windows program is held to it too, or to
//                   expect/stderr.windows where the Windows build says it
//                   otherwise (its C runtime's words for a reason, its
//                   paths)
//   expect/stdout   standard output, redirected to a file, after the intro
//                   screen that every run writes first (its bytes are the
//                   intro's own test's business, not each fixture's); not
//                   there when the setup sends standard output elsewhere
//   expect/files/   what the regular files that the run makes or changes
//                   must hold; every input not there (as the setup moved
//                   or linked it) must be left as it was, and no other
//                   regular file may be left
//   expect/links    optional; lines "NAME TARGET": symbolic links that must
//                   still be there
//   expect/modes    optional; lines "NAME OCTAL": permissions of files left
//   expect/owners   optional; lines "NAME UID:GID": owners of files left
//   args            optional; the program's arguments, one a line (it runs
//                   without any when there is no such file)
//   no-intro        optional; the run writes no intro screen, and
//                   expect/stdout holds all of standard output
// Sixteen '@' in an expected file stand for the time of the run as the
// banner shows it, and "@INTRO@" at its start for the intro screen. The
// run's umask is 022 unless the setup says otherwise.
//
// With QUILLMTX_EXE set, that program is run instead of the one built here,
// through QUILLMTX_WRAPPER if that is set too (wine for the Windows build,
// qemu-user for a cross build). A Windows program (its name ends in .exe)
// skips the fixtures holding a file "posix-only" and is the only one to
// run those holding "windows-only".
#include <gtest/gtest.h>

#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "confine.h"
#include "console/console.h"
#include "testutil.h"

namespace {

const std::string fixtures = FIXTURES;
const std::string timemark(16, '@');

std::vector<std::string>
entries(const std::string &dir, bool regular_only)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	struct dirent *e;
	struct stat st;

	if (d == nullptr)
		return names;
	while ((e = readdir(d)) != nullptr) {
		std::string n = e->d_name;
		if (n == "." || n == "..")
			continue;
		if (regular_only && (lstat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
			continue;
		names.push_back(n);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

std::string
timetext(time_t t)
{
	char buf[32];
	struct tm tm;

	localtime_r(&t, &tm);
	strftime(buf, sizeof buf, "%a %b %d %H:%M", &tm);
	return buf;
}

// Puts the time mark back where the expected file has it, once the actual
// bytes there are shown to be the time of the run.
void
masktime(const std::string &want, std::string &got, time_t t0, time_t t1)
{
	for (size_t at = want.find(timemark); at != std::string::npos;
	     at = want.find(timemark, at + 1)) {
		std::string shown = got.substr(at, timemark.size());
		EXPECT_TRUE(shown == timetext(t0) || shown == timetext(t1))
		    << "time shown as '" << shown << "'";
		if (got.size() >= at + timemark.size())
			got.replace(at, timemark.size(), timemark);
	}
}

// The intro as a redirected run writes it, made by the program's own code.
std::string
intro()
{
	tmpdir d;
	writer *w = wcreate(d.path("intro").c_str());
	const char *term = getenv("TERM");
	std::string saved = term != nullptr ? term : "";

	setenv("TERM", "dumb", 1);
	screen *s = screen_open(w);
	show_intro(s);
	screen_close(s);
	wclose(w);
	if (term != nullptr)
		setenv("TERM", saved.c_str(), 1);
	else
		unsetenv("TERM");
	return slurp(d.path("intro"));
}

struct runopts {
	bool unprivileged = false;
	mode_t mask = 022;
	std::string out;	// where standard output goes, if not the test's file
	std::vector<std::string> args;
};

// Where each input file of the run came from in the fixture's in/, by its
// name in the run's directory.
using sources = std::map<std::string, std::string>;

void
setup(const std::string &fixture, const std::string &dir, runopts &opts, sources &from)
{
	std::ifstream f(fixture + "/setup");
	std::string line, verb, name, target;

	while (std::getline(f, line)) {
		std::istringstream in(line);
		in >> verb >> name;
		std::string path = dir + "/" + name;
		if (verb == "link") {
			in >> target;
			ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << line;
		} else if (verb == "hardlink") {
			in >> target;
			ASSERT_EQ(link((dir + "/" + target).c_str(), path.c_str()), 0) << line;
			if (from.count(target) != 0)
				from[name] = from[target];
		} else if (verb == "stdout") {
			opts.out = name;
		} else if (verb == "fifo") {
			ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << line;
		} else if (verb == "dir") {
			ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << line;
		} else if (verb == "move") {
			in >> target;
			ASSERT_EQ(rename(path.c_str(), (dir + "/" + target).c_str()), 0) << line;
			if (from.count(name) != 0) {
				from[target] = from[name];
				from.erase(name);
			}
		} else if (verb == "mode") {
			in >> target;
			ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(std::stoul(target, nullptr, 8))), 0) << line;
		} else if (verb == "owner") {
			unsigned uid = 0, gid = 0;
			in >> uid >> gid;
			if (geteuid() != 0)
				GTEST_SKIP() << "only root gives a file away";
			ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << line;
		} else if (verb == "umask") {
			opts.mask = static_cast<mode_t>(std::stoul(name, nullptr, 8));
		} else if (verb == "user") {
			opts.unprivileged = true;
		} else
			FAIL() << "unknown setup line: " << line;
	}
}

bool
windows()
{
	const char *exe = getenv("QUILLMTX_EXE");
	size_t n = exe != nullptr ? strlen(exe) : 0;

	return n > 4 && strcmp(exe + n - 4, ".exe") == 0;
}

std::vector<std::string>
arguments(const std::string &fixture)
{
	std::vector<std::string> args;
	std::ifstream f(fixture + "/args");
	std::string line;

	while (std::getline(f, line))
		args.push_back(line);
	return args;
}

// Starts argv in `dir`, where alone it may write (or in `writable`, when
// given), standard input from /dev/null and standard output to `out`, with
// the umask 022, in a session of its own: no controlling terminal, so no
// screen control reaches the terminal running the tests. The child's pid,
// or -1.
pid_t
start(const std::string &dir, const std::vector<const char *> &argv, int out, int err,
      mode_t mask = 022, std::vector<std::string> writable = {})
{
	if (writable.empty())
		writable.push_back(dir);
	return spawn([&] {
		setsid();
		umask(mask);
		int i = open("/dev/null", O_RDONLY | O_CLOEXEC);
		if (out < 0 || i < 0 || dup2(i, 0) != 0 || dup2(out, 1) != 1)
			_exit(127);
		std::string why = confine(dir, writable);
		if (!why.empty()) {
			why = "e2e: the run cannot be confined to its directory: " + why + "\n";
			(void)!write(2, why.data(), why.size());
			_exit(unconfined);
		}
		// The run's standard error, once nothing of the runner's own
		// can go there.
		if (err >= 0 && dup2(err, 2) != 2)
			_exit(127);
		execvp(argv[0], const_cast<char *const *>(argv.data()));
	});
}

// Every fixture's directory lies in this one, removed at the end.
const std::string &
rundir()
{
	static const tmpdir d;
	// Open to all, for the runs without privileges, whose fixtures show
	// a failure here.
	static const int opened = chmod(d.dir.c_str(), 0755);

	(void)opened;
	return d.dir;
}

bool
underwine()
{
	const char *exe = getenv("QUILLMTX_EXE"), *wrapper = getenv("QUILLMTX_WRAPPER");

	return exe != nullptr && wrapper != nullptr && strncmp(basename(wrapper), "wine", 4) == 0;
}

// Under wine, the files are opened by wine's server, which starts with
// the first run that finds none and stays a few seconds after the last,
// in that run's mount namespace. So a run under wine may write in the
// directory of all runs and in wine's own (its prefix, its server's
// socket), not only in its fixture's, and a server from before the runs
// (wineboot's, say) is waited for first, lest it open files for them
// with nothing confined; the last is waited for at the end, lest it serve
// wine's next user with all but our directories read-only.
void
waitwineserver()
{
	(void)waitexit(spawn([] { execlp("wineserver", "wineserver", "-w", static_cast<char *>(nullptr)); }));
}

struct wineend : testing::Environment {
	void TearDown() override
	{
		if (underwine())
			waitwineserver();
	}
};
testing::Environment *const atend = testing::AddGlobalTestEnvironment(new wineend);

int
runin(const std::string &dir, const std::string &outfile, const runopts &opts)
{
	const char *exe = getenv("QUILLMTX_EXE"), *wrapper = getenv("QUILLMTX_WRAPPER");
	std::vector<const char *> argv;
	int fds[2] = {-1, -1};

	std::string prog = exe != nullptr ? exe : QUILLMTX_BIN;

	if (opts.unprivileged && geteuid() == 0 && !windows()) {
		argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
		// The checkout may lie where nobody cannot reach (an emulator
		// must open the program as nobody): a copy beside the fixture's
		// directory, which is open to all, is run instead.
		std::string copy = dir + "/../prog";
		spit(copy, slurp(prog));
		if (chmod(copy.c_str(), 0755) != 0)
			return -1;
		prog = copy;
	}
	if (exe != nullptr && wrapper != nullptr && *wrapper != '\0')
		argv.push_back(wrapper);
	argv.push_back(prog.c_str());
	for (const auto &a : opts.args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);
	int out, err = open((outfile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (opts.out == "|closed")
		out = pipe2(fds, O_CLOEXEC) == 0 ? fds[1] : -1;
	else
		out = open(opts.out.empty() ? outfile.c_str() : (dir + "/" + opts.out).c_str(),
		           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	std::vector<std::string> writable;
	if (underwine()) {
		static bool waited;
		if (!waited)
			waitwineserver();
		waited = true;
		writable = winedirs();
		writable.push_back(rundir());
	}
	pid_t pid = start(dir, argv, out, err, opts.mask, writable);
	// Nobody reads the pipe once the child has it.
	if (fds[0] != -1)
		close(fds[0]);
	if (out >= 0)
		close(out);
	if (err >= 0)
		close(err);
	return waitexit(pid);
}

// Lines of "NAME VALUE" in an optional file of the fixture.
std::vector<std::pair<std::string, std::string>>
pairs(const std::string &path)
{
	std::vector<std::pair<std::string, std::string>> v;
	std::ifstream f(path);
	std::string name, value;

	while (f >> name >> value)
		v.emplace_back(name, value);
	return v;
}

class e2e : public testing::TestWithParam<std::string> {};

TEST_P(e2e, run_matches_fixture)
{
	const std::string fixture = fixtures + "/" + GetParam();
	const std::string expect = fixture + "/expect";
	tmpdir d(rundir());
	const std::string work = d.path("work");

	if (windows() && exists(fixture + "/posix-only"))
		GTEST_SKIP() << "needs a POSIX system";
	if (!windows() && exists(fixture + "/windows-only"))
		GTEST_SKIP() << "needs Windows paths";
	// A fixture that names a file of the system's (/proc/self/mem) needs
	// it there, and the file system that brings it ("needs": PATH MOUNT):
	// a plain chroot has no /proc.
	for (const auto &need : pairs(fixture + "/needs"))
		if (!exists(need.first))
			GTEST_SKIP() << "needs " << need.first << ": no " << need.second << " mounted here";
	SKIP_UNLESS_CONFINABLE();

	// Open to all, for the runs without privileges.
	ASSERT_EQ(chmod(d.dir.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
	ASSERT_EQ(chmod(work.c_str(), 0777), 0);
	sources from;
	for (const auto &name : entries(fixture + "/in", true)) {
		from[name] = fixture + "/in/" + name;
		spit(work + "/" + name, slurp(from[name]));
	}
	runopts opts;
	setup(fixture, work, opts, from);
	if (IsSkipped())
		return;

	time_t t0 = time(nullptr);
	opts.args = arguments(fixture);
	int status = runin(work, d.path("stdout"), opts);
	time_t t1 = time(nullptr);

	ASSERT_NE(status, unconfined) << "not run: it could not be kept to its directory";
	EXPECT_EQ(std::to_string(status) + "\n", slurp(expect + "/status"));
	static const std::string first = intro();
	if (opts.out.empty() && exists(fixture + "/no-intro")) {
		EXPECT_EQ(slurp(d.path("stdout")), slurp(expect + "/stdout")) << "standard output";
	} else if (opts.out.empty()) {
		std::string wantout = slurp(expect + "/stdout"), gotout = slurp(d.path("stdout"));
		ASSERT_EQ(gotout.substr(0, first.size()), first) << "standard output begins with the intro";
		EXPECT_EQ(gotout.substr(first.size()), wantout) << "standard output after the intro";
	}
	// Standard error as a file of its own beside standard output.
	std::string wanterr = expect + "/stderr";
	if (windows() && exists(expect + "/stderr.windows"))
		wanterr = expect + "/stderr.windows";
	// The run's own directory, which a reason may name, as @WORK@.
	std::string goterr = slurp(d.path("stdout") + ".err"), dos = "Z:" + work;
	for (char &c : dos)
		c = c == '/' ? '\\' : c;
	for (const std::string &at : {work, dos})
		for (size_t i; (i = goterr.find(at)) != std::string::npos;)
			goterr.replace(i, at.size(), "@WORK@");
	EXPECT_EQ(goterr, exists(wanterr) ? slurp(wanterr) : "") << "standard error";
	for (const auto &l : pairs(expect + "/links")) {
		char buf[4096];
		ssize_t n = readlink((work + "/" + l.first).c_str(), buf, sizeof buf);
		EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), l.second) << l.first;
	}
	for (const auto &m : pairs(expect + "/modes")) {
		struct stat st;
		ASSERT_EQ(stat((work + "/" + m.first).c_str(), &st), 0) << m.first;
		EXPECT_EQ(st.st_mode & 07777, std::stoul(m.second, nullptr, 8)) << m.first;
	}
	for (const auto &o : pairs(expect + "/owners")) {
		struct stat st;
		ASSERT_EQ(lstat((work + "/" + o.first).c_str(), &st), 0) << o.first;
		EXPECT_EQ(std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid), o.second) << o.first;
	}

	// Beside the fixture's directory, nothing but what the runner put
	// there: under wine, where this is writable, a run that wrote ../x.
	for (const auto &n : entries(d.dir, false))
		EXPECT_TRUE(n == "work" || n == "stdout" || n == "stdout.err" || n == "prog") << "the run wrote ../" << n;

	// The files left: those in expect/files, with what they must hold,
	// and every input, as it was unless expect/files holds it; in the
	// directory and in those that the setup made.
	std::map<std::string, std::string> want;
	for (const auto &f : from)
		want[f.first] = slurp(f.second);
	for (const auto &name : entries(expect + "/files", true))
		want[name] = "";
	for (const auto &sub : entries(expect + "/files", false))
		if (want.count(sub) == 0)
			for (const auto &name : entries(expect + "/files/" + sub, true))
				want[sub + "/" + name] = "";
	std::map<std::string, std::vector<std::string>> names;	// by directory
	for (const auto &w : want) {
		size_t slash = w.first.rfind('/');
		if (slash == std::string::npos)
			names[""].push_back(w.first);
		else
			names[w.first.substr(0, slash)].push_back(w.first.substr(slash + 1));
	}
	EXPECT_EQ(entries(work, true), names[""]) << "files left in the directory";
	for (const auto &n : names) {
		if (!n.first.empty()) {
			EXPECT_EQ(entries(work + "/" + n.first, true), n.second) << "files left in " << n.first;
		}
	}
	for (const auto &w : want) {
		const std::string &name = w.first;
		chmod((work + "/" + name).c_str(), 0644);	// whatever the run left
		std::string g = slurp(work + "/" + name);
		if (!exists(expect + "/files/" + name)) {
			EXPECT_EQ(g, w.second) << name << " is an input the run must leave as it was";
			continue;
		}
		std::string e = slurp(expect + "/files/" + name);
		if (e.compare(0, 7, "@INTRO@") == 0)
			e.replace(0, 7, first);
		masktime(e, g, t0, t1);
		EXPECT_EQ(g, e) << name;
	}
}

INSTANTIATE_TEST_SUITE_P(fixtures, e2e, testing::ValuesIn(entries(fixtures, false)),
                         [](const testing::TestParamInfo<std::string> &p) { return p.param; });

// A run stopped midway by a signal keeps yesterday's combined listing whole,
// leaves no file of its own behind, and dies of the signal, so that the
// caller sees why it stopped.
TEST(interrupt, leaves_the_old_listing_and_no_stray_file)
{
	if (getenv("QUILLMTX_EXE") != nullptr)
		GTEST_SKIP() << "signals are the POSIX build's";
	// The new file is seen through the run's descriptors in /proc.
	SKIP_UNLESS_PROC();
	SKIP_UNLESS_CONFINABLE();
	const std::string old = "yesterday's combined listing\r\n";

	for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGKILL}) {
		tmpdir d;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\nBoard\nbig.lst\n");
		spit(d.path("ALL.TXT"), old);
		// A listing far larger than the run gets to copy before the
		// signal: sparse, so it costs no disk.
		int fd = open(d.path("big.lst").c_str(), O_WRONLY | O_CREAT, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ftruncate(fd, off_t(1) << 33), 0);
		close(fd);
		const std::vector<std::string> before = entries(d.dir, false);

		int o = open("/dev/null", O_WRONLY | O_CLOEXEC);
		ASSERT_GE(o, 0);
		// Should the new file never be seen, the run is not let copy
		// all 8 GiB: past 64 MiB (dash's ulimit counts 512-byte blocks,
		// bash's 1024) it dies of SIGXFSZ, which fails the test.
		pid_t pid = start(d.dir, {"/bin/sh", "-c", "ulimit -f 131072 && exec \"$0\"", QUILLMTX_BIN, nullptr},
		                  o, -1);
		close(o);
		ASSERT_GT(pid, 0);
		// Signalled once its new file is there and growing: named, or
		// (with O_TMPFILE) without a name. It is told by what it is,
		// not by the path the system shows for it, which depends on
		// the mounts the reader and the run each see: a regular file
		// on the directory's file system that is neither the listing
		// nor yesterday's combined listing, and already holds more
		// than the banner.
		struct stat dir, big, all;
		ASSERT_EQ(stat(d.dir.c_str(), &dir), 0);
		ASSERT_EQ(stat(d.path("big.lst").c_str(), &big), 0);
		ASSERT_EQ(stat(d.path("ALL.TXT").c_str(), &all), 0);
		const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
		bool started = waituntil(pid, [&] {
			for (const auto &n : entries(fds, false)) {
				struct stat st;
				if (stat((fds + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
				    st.st_dev == dir.st_dev && st.st_ino != big.st_ino &&
				    st.st_ino != all.st_ino && st.st_size > 1000)
					return true;
			}
			return false;
		});
		EXPECT_TRUE(started) << "no new file appeared before the run ended";
		kill(pid, sig);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_EQ(exitcode(status), 128 + sig);
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << "signal " << sig;
		EXPECT_EQ(entries(d.dir, false), before) << "signal " << sig;
	}
}

// A limit of open files that leaves the run no descriptor for a listing
// is the machine's trouble, not a missing listing: the run fails with
// the system's reason, copies no listing after it and keeps yesterday's
// combined listing. How many descriptors the run holds by then is its
// own business, so the limit is raised one by one from where not even
// the program can be loaded until the run succeeds: every run before fails with
// yesterday's listing kept, and the one just short of enough fails at
// the listing.
TEST(limits, too_few_descriptors_for_a_listing_end_the_run)
{
	if (getenv("QUILLMTX_EXE") != nullptr)
		GTEST_SKIP() << "the limit is set for the native build";
	SKIP_UNLESS_CONFINABLE();
	const std::string old = "yesterday's combined listing\r\n";
	bool atlisting = false, done = false;

	for (int n = 4; n <= 64 && !done; n++) {
		tmpdir d, o;
		spit(d.path("quillmtx.cfg"), "ALL.TXT\nBoard\none.lst\ntwo.lst\n");
		spit(d.path("one.lst"), "Area one\r\nONE.ZIP      1000 first\r\n");
		spit(d.path("two.lst"), "Area two\r\nTWO.ZIP      2000 second\r\n");
		spit(d.path("ALL.TXT"), old);
		const std::vector<std::string> before = entries(d.dir, false);
		int out = open(o.path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		int err = open(o.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		ASSERT_GE(out, 0);
		ASSERT_GE(err, 0);
		const std::string limit = std::to_string(n);
		pid_t pid = start(d.dir, {"/bin/sh", "-c", "ulimit -n \"$1\" && exec \"$0\"", QUILLMTX_BIN, limit.c_str(),
		                            nullptr}, out, err);
		close(out);
		close(err);
		ASSERT_GT(pid, 0);
		int status = waitexit(pid);
		const std::string said = slurp(o.path("stdout")), why = slurp(o.path("stderr"));
		const size_t last = said.size() < 3 ? std::string::npos : said.rfind("\r\n", said.size() - 3);
		const std::string where = "ulimit -n " + limit + ", status " + std::to_string(status) + ": " +
		                          (last == std::string::npos ? said : said.substr(last + 2)) + why;
		EXPECT_EQ(entries(d.dir, false), before) << where;
		// Below what the loader needs (the descriptors the tests were
		// started with count too), the program never ran.
		if (status == 127 && said.empty())
			continue;
		if (status == 0) {
			EXPECT_NE(slurp(d.path("ALL.TXT")).find("second"), std::string::npos) << where;
			EXPECT_EQ(why, "") << where;
			done = true;
			break;
		}
		ASSERT_EQ(status, 1) << where;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << where;
		if (said.find("Error opening one.lst\r\n") != std::string::npos) {
			atlisting = true;
			EXPECT_EQ(said.find("two.lst"), std::string::npos) << where;
			EXPECT_EQ(why, "quillmtx: quillmtx.cfg:3: one.lst: " + std::string(strerror(EMFILE)) + "\n") << where;
		}
	}
	EXPECT_TRUE(done) << "no run had descriptors enough";
	EXPECT_TRUE(atlisting) << "no run was a descriptor short at the listing";
}

}	// namespace
