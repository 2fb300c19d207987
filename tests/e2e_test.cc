// Runs the built program in a temporary copy of each fixture directory and
// compares what it leaves there, its standard output and its exit status
// with the fixture's expectations, byte for byte.
//
// A fixture is tests/e2e/NAME/ with
//   in/             the files the run starts with (copied to a fresh directory)
//   setup           optional; lines "link NAME TARGET", "fifo NAME", "dir NAME",
//                   "move NAME NEWNAME", "mode NAME OCTAL", and "user nobody"
//                   to run without the
//                   privileges of root (through setpriv), so that
//                   permissions hold
//   expect/status   the exit status
//   expect/stdout   standard output, redirected to a file
//   expect/files/   every regular file the directory must hold afterwards
//   args            optional; the program's arguments, one a line (it runs
//                   without any when there is no such file)
// Sixteen '@' in an expected file stand for the time of the run as the
// banner shows it.
//
// With QUILLMTX_EXE set, that program is run instead of the one built here,
// through QUILLMTX_WRAPPER if that is set too (wine, for the Windows
// build), and fixtures holding a file "posix-only" are skipped; those
// holding "windows-only" run only then.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

bool unprivileged;

void
setup(const std::string &fixture, const std::string &dir)
{
	unprivileged = false;
	std::ifstream f(fixture + "/setup");
	std::string line, verb, name, target;

	while (std::getline(f, line)) {
		std::istringstream in(line);
		in >> verb >> name;
		std::string path = dir + "/" + name;
		if (verb == "link") {
			in >> target;
			ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << line;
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
			unprivileged = true;
		} else
			FAIL() << "unknown setup line: " << line;
	}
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
runin(const std::string &dir, const std::string &outfile, const std::vector<std::string> &args)
{
	const char *exe = getenv("QUILLMTX_EXE"), *wrapper = getenv("QUILLMTX_WRAPPER");
	std::vector<const char *> argv;
	int status;

	if (exe != nullptr && wrapper != nullptr)
		argv = {wrapper, exe};
	else if (exe != nullptr)
		argv = {exe};
	else if (unprivileged && geteuid() == 0)
		argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILLMTX_BIN};
	else
		argv = {QUILLMTX_BIN};
	for (const auto &a : args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);

	pid_t pid = fork();
	if (pid == 0) {
		// A session of its own: no controlling terminal, so no screen
		// control reaches the terminal running the tests.
		setsid();
		int o = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int i = open("/dev/null", O_RDONLY);
		if (o < 0 || i < 0 || chdir(dir.c_str()) != 0)
			_exit(127);
		dup2(i, 0);
		dup2(o, 1);
		execvp(argv[0], const_cast<char *const *>(argv.data()));
		_exit(127);
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class e2e : public testing::TestWithParam<std::string> {};

TEST_P(e2e, run_matches_fixture)
{
	const std::string fixture = fixtures + "/" + GetParam();
	const std::string expect = fixture + "/expect";
	tmpdir d;
	const std::string work = d.path("work");

	if (getenv("QUILLMTX_EXE") != nullptr && exists(fixture + "/posix-only"))
		GTEST_SKIP() << "needs a POSIX system";
	if (getenv("QUILLMTX_EXE") == nullptr && exists(fixture + "/windows-only"))
		GTEST_SKIP() << "needs Windows paths";

	// Open to all, for the runs without privileges.
	ASSERT_EQ(chmod(d.dir.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
	ASSERT_EQ(chmod(work.c_str(), 0777), 0);
	for (const auto &name : entries(fixture + "/in", true))
		spit(work + "/" + name, slurp(fixture + "/in/" + name));
	setup(fixture, work);

	time_t t0 = time(nullptr);
	int status = runin(work, d.path("stdout"), arguments(fixture));
	time_t t1 = time(nullptr);

	EXPECT_EQ(std::to_string(status) + "\n", slurp(expect + "/status"));
	std::string wantout = slurp(expect + "/stdout"), gotout = slurp(d.path("stdout"));
	EXPECT_EQ(gotout, wantout) << "standard output";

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
		masktime(w, g, t0, t1);
		EXPECT_EQ(g, w) << name;
	}
}

INSTANTIATE_TEST_SUITE_P(fixtures, e2e, testing::ValuesIn(entries(fixtures, false)),
                         [](const testing::TestParamInfo<std::string> &p) { return p.param; });

}	// namespace
