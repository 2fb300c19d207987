// The program's signals as sys_catchsignals sets them, each tried in a
// child process of its own so that the tests keep theirs.
#include "platform/newfile.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

// The wait status of a child that runs f and exits with what it returns.
template <typename F>
int
inchild(F f)
{
	int status = -1;
	tmpdir d;
	pid_t pid = spawnin({d.dir}, [&] { _exit(f()); });

	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return status;
}

// The wait status of a child that sets `sig` to `was`, as its caller
// would have, then takes the program's signals and raises it: 0 when it
// went on.
int
raised(int sig, void (*was)(int))
{
	return inchild([sig, was] {
		if (signal(sig, was) == SIG_ERR)
			return 2;
		sys_catchsignals();
		(void)raise(sig);
		return 0;
	});
}

// A signal that the caller ignored (a job started with nohup ignores
// hang-ups) stays ignored: the run goes on when it comes.
TEST(signals, ignored_by_the_caller_stay_ignored)
{
	SKIP_UNLESS_CONFINABLE();
	for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
		int status = raised(sig, SIG_IGN);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
		    << "signal " << sig << ": status " << status;
	}
}

// One the caller did not ignore still ends the run, of that signal.
TEST(signals, not_ignored_end_the_run)
{
	SKIP_UNLESS_CONFINABLE();
	for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
		int status = raised(sig, SIG_DFL);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
		    << "signal " << sig << ": status " << status;
	}
}

// A closed pipe and a file size limit fail the write that meets them and
// never end the run, whatever the caller had set.
TEST(signals, closed_pipe_and_file_size_limit_never_end_the_run)
{
	SKIP_UNLESS_CONFINABLE();
	for (int sig : {SIGPIPE, SIGXFSZ}) {
		int status = raised(sig, SIG_DFL);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
		    << "signal " << sig << ": status " << status;
	}
}

}	// namespace
