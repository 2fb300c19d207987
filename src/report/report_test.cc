#include "report/report.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "run.h"
#include "testutil.h"

namespace {

TEST(report, lines_have_one_form)
{
	const struct {
		const char *config;
		long line;
		const char *name;
		const char *reason;
		const char *want;
	} cases[] = {
	    {nullptr, 0, "ALL.TXT", "No space left on device", "quillmtx: ALL.TXT: No space left on device\n"},
	    {"quillmtx.cfg", 4, "area1/FILES.BBS", "No such file or directory",
	        "quillmtx: quillmtx.cfg:4: area1/FILES.BBS: No such file or directory\n"},
	    {"quillmtx.cfg", 6, nullptr, "empty value line", "quillmtx: quillmtx.cfg:6: empty value line\n"},
	    {nullptr, 0, nullptr, "bare", "quillmtx: bare\n"},
	    // A blank at either end is shown by the quotes; one inside is not.
	    {"quillmtx.cfg", 2, "ALL.TXT ", "r", "quillmtx: quillmtx.cfg:2: \"ALL.TXT \": r\n"},
	    {"quillmtx.cfg", 3, " x", "r", "quillmtx: quillmtx.cfg:3: \" x\": r\n"},
	    {"quillmtx.cfg", 3, "x\t", "r", "quillmtx: quillmtx.cfg:3: \"x\t\": r\n"},
	    {"quillmtx.cfg", 12345, "a b", "r", "quillmtx: quillmtx.cfg:12345: a b: r\n"},
	    {nullptr, 0, "l\xffst", "r", "quillmtx: l\xffst: r\n"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(report_text(c.config, c.line, c.name, c.reason), c.want);
}

TEST(report, reasons_are_the_systems_words)
{
	EXPECT_EQ(report_why(ENOENT), strerror(ENOENT));
	EXPECT_EQ(report_why(ENOSPC), strerror(ENOSPC));
	// Never "Success" for a failure that left no errno.
	EXPECT_EQ(report_why(0), "failed, and the system gave no reason");
}

// Runs the whole program in `dir` with standard error on `err` (opened
// for writing); its status, and standard output in `out`.
int
run_to(const std::string &dir, const std::string &err, std::string &out)
{
	tmpdir o;
	pid_t pid = fork();
	int status;

	if (pid == 0) {
		int so = open(o.path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int se = open(err.c_str(), O_WRONLY);
		if (so < 0 || se < 0 || dup2(so, 1) < 0 || dup2(se, 2) < 0 || chdir(dir.c_str()) != 0)
			_exit(127);
		setenv("TERM", "dumb", 1);
		_exit(run());
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	out = slurp(o.path("stdout"));
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard error on a full disk: the lines are lost, nothing else is.
TEST(report, a_failing_standard_error_changes_nothing)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	for (const char *cfg : {"ALL.TXT\nBoard\n\nmissing\none\n", "ALL.TXT\nBoard\none\n"}) {
		tmpdir d, e;
		spit(d.path("quillmtx.cfg"), cfg);
		spit(d.path("one"), "head\r\nA.ZIP        10\r\n");
		spit(e.path("stderr"), "");
		std::string said, saidfull;

		int status = run_to(d.dir, e.path("stderr"), said);
		EXPECT_EQ(run_to(d.dir, "/dev/full", saidfull), status) << cfg;
		EXPECT_EQ(saidfull, said) << cfg;
		EXPECT_EQ(status, 0) << cfg;
		// The first run's lines, to show the second had some to lose.
		EXPECT_EQ(slurp(e.path("stderr")).empty(), std::string(cfg).find("missing") == std::string::npos) << cfg;
	}
}

}	// namespace
