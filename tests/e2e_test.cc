// Runs the built program in a temporary copy of each fixture directory and
// compares what it leaves there, its standard output and its exit status
// with the fixture's expectations, byte for byte.
//
// A fixture is tests/e2e/NAME/ with
//   in/             the files the run starts with (copied to a fresh directory)
//   setup           optional; lines "link NAME TARGET", "hardlink NAME TARGET",
//                   "fifo NAME", "dir NAME", "move NAME NEWNAME",
//                   "mode NAME OCTAL", "user nobody" to run without the
//                   privileges of root (through setpriv), so that
//                   permissions hold, "stdout NAME" to send standard output
//                   to that file of the directory (as a shell's > does),
//                   and "stdout |closed" to send it into a pipe that
//                   nobody reads
//   expect/status   the exit status
//   expect/stdout   standard output, redirected to a file, after the intro
//                   screen that every run writes first (its bytes are the
//                   intro's own test's business, not each fixture's); not
//                   there when the setup sends standard output elsewhere
//   expect/files/   every regular file the directory must hold afterwards
//   expect/links    optional; lines "NAME TARGET": symbolic links that must
//                   still be there
//   expect/modes    optional; lines "NAME OCTAL": permissions of files left
//   args            optional; the program's arguments, one a line (it runs
//                   without any when there is no such file)
//   no-intro        optional; the run writes no intro screen, and
//                   expect/stdout holds all of standard output
// Sixteen '@' in an expected file stand for the time of the run as the
// banner shows it, and "@INTRO@" at its start for the intro screen. The
// run's umask is 022.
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
	std::string out;	// where standard output goes, if not the test's file
	std::vector<std::string> args;
};

void
setup(const std::string &fixture, const std::string &dir, runopts &opts)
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
		} else if (verb == "stdout") {
			opts.out = name;
		} else if (verb == "fifo") {
			ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << line;
		} else if (verb == "dir") {
			ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << line;
		} else if (verb == "move") {
			in >> target;
			ASSERT_EQ(rename(path.c_str(), (dir + "/" + target).c_str()), 0) << line;
		} else if (verb == "mode") {
			in >> target;
			ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(std::stoul(target, nullptr, 8))), 0) << line;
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

int
runin(const std::string &dir, const std::string &outfile, const runopts &opts)
{
	const char *exe = getenv("QUILLMTX_EXE"), *wrapper = getenv("QUILLMTX_WRAPPER");
	std::vector<const char *> argv;
	int fds[2] = {-1, -1};
	int status;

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
	if (opts.out == "|closed" && pipe(fds) != 0)
		return -1;

	pid_t pid = fork();

	if (pid == 0) {
		// A session of its own: no controlling terminal, so no screen
		// control reaches the terminal running the tests.
		setsid();
		umask(022);
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		int o = opts.out == "|closed" ? fds[1]
		        : open(opts.out.empty() ? outfile.c_str() : opts.out.c_str(),
		               O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int i = open("/dev/null", O_RDONLY);
		if (o < 0 || i < 0)
			_exit(127);
		if (fds[0] != -1)
			close(fds[0]);
		dup2(i, 0);
		dup2(o, 1);
		execvp(argv[0], const_cast<char *const *>(argv.data()));
		_exit(127);
	}
	if (fds[0] != -1) {
		close(fds[0]);
		close(fds[1]);
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
	tmpdir d;
	const std::string work = d.path("work");

	if (windows() && exists(fixture + "/posix-only"))
		GTEST_SKIP() << "needs a POSIX system";
	if (!windows() && exists(fixture + "/windows-only"))
		GTEST_SKIP() << "needs Windows paths";

	// Open to all, for the runs without privileges.
	ASSERT_EQ(chmod(d.dir.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
	ASSERT_EQ(chmod(work.c_str(), 0777), 0);
	for (const auto &name : entries(fixture + "/in", true))
		spit(work + "/" + name, slurp(fixture + "/in/" + name));
	runopts opts;
	setup(fixture, work, opts);

	time_t t0 = time(nullptr);
	opts.args = arguments(fixture);
	int status = runin(work, d.path("stdout"), opts);
	time_t t1 = time(nullptr);

	EXPECT_EQ(std::to_string(status) + "\n", slurp(expect + "/status"));
	static const std::string first = intro();
	if (opts.out.empty() && exists(fixture + "/no-intro")) {
		EXPECT_EQ(slurp(d.path("stdout")), slurp(expect + "/stdout")) << "standard output";
	} else if (opts.out.empty()) {
		std::string wantout = slurp(expect + "/stdout"), gotout = slurp(d.path("stdout"));
		ASSERT_EQ(gotout.substr(0, first.size()), first) << "standard output begins with the intro";
		EXPECT_EQ(gotout.substr(first.size()), wantout) << "standard output after the intro";
	}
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

	std::vector<std::string> want = entries(expect + "/files", true);
	EXPECT_EQ(entries(work, true), want) << "files left in the directory";
	// Files in directories that the setup made are compared too.
	for (const auto &sub : entries(expect + "/files", false))
		if (std::find(want.begin(), want.end(), sub) == want.end())
			for (const auto &name : entries(expect + "/files/" + sub, true))
				want.push_back(sub + "/" + name);
	for (const auto &name : want) {
		chmod((work + "/" + name).c_str(), 0644);	// whatever the run left
		std::string w = slurp(expect + "/files/" + name), g = slurp(work + "/" + name);
		if (w.compare(0, 7, "@INTRO@") == 0)
			w.replace(0, 7, first);
		masktime(w, g, t0, t1);
		EXPECT_EQ(g, w) << name;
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

		pid_t pid = fork();
		if (pid == 0) {
			setsid();
			int o = open("/dev/null", O_RDWR);
			if (o < 0 || chdir(d.dir.c_str()) != 0)
				_exit(127);
			dup2(o, 0);
			dup2(o, 1);
			execl(QUILLMTX_BIN, "quillmtx", static_cast<char *>(nullptr));
			_exit(127);
		}
		ASSERT_GT(pid, 0);
		// Signalled once its new file is there and growing: named, or
		// (with O_TMPFILE) one the system shows as "#inode (deleted)".
		bool started = false;
		const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
		for (int i = 0; i < 10000 && !started; i++) {
			for (const auto &n : entries(fds, false)) {
				struct stat st;
				char to[4096];
				ssize_t k = readlink((fds + "/" + n).c_str(), to, sizeof to);
				std::string at(to, k > 0 ? size_t(k) : 0);
				started |= (at.compare(0, d.dir.size() + 9, d.dir + "/ALL.TXT.") == 0 ||
				            at.compare(0, d.dir.size() + 2, d.dir + "/#") == 0) &&
				           stat((fds + "/" + n).c_str(), &st) == 0 && st.st_size > 1000;
			}
			if (!started)
				usleep(1000);
		}
		EXPECT_TRUE(started) << "no new file appeared";
		kill(pid, sig);
		int status = 0;
		pid_t done = 0;
		for (int i = 0; i < 10000 && (done = waitpid(pid, &status, WNOHANG)) == 0; i++)
			usleep(1000);
		if (done != pid) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			FAIL() << "the run did not stop on signal " << sig;
		}
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
		EXPECT_EQ(slurp(d.path("ALL.TXT")), old) << "signal " << sig;
		EXPECT_EQ(entries(d.dir, false), before) << "signal " << sig;
	}
}

}	// namespace
