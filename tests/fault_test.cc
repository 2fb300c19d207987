// The run with one platform call made to fail: what it reports, the exit
// status, and what it leaves on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fakesys.h"
#include "run.h"
#include "testutil.h"

namespace {

// Runs the whole program in `dir` in a child process, standard output
// going to `outpath`, with fault `f` set; the exit status.
int
run_with(const std::string &dir, const std::string &outpath, const sysfault &f)
{
	pid_t pid = fork();
	int status;

	if (pid == 0) {
		int o = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (o < 0 || dup2(o, 1) < 0 || chdir(dir.c_str()) != 0)
			_exit(127);
		// No terminal: the intro goes to the file as text only.
		setenv("TERM", "dumb", 1);
		fake_fault(f);
		_exit(run());
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

TEST(faults, status_shows_a_failed_close_of_the_configuration_or_standard_output)
{
	const struct {
		const char *what;
		sysfault f;
		int status;
	} cases[] = {
	    {"no fault", {}, 0},
	    {"configuration close", {sysop::close, 1, "quillmtx.cfg"}, 255},
	    {"standard output close", {sysop::close, 1, "-"}, 1},
	    {"standard output write", {sysop::write, 1, "-"}, 1},
	};

	for (const auto &c : cases) {
		merge_dir m;
		EXPECT_EQ(run_with(m.d.dir, m.out, c.f), c.status) << c.what;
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

}	// namespace
