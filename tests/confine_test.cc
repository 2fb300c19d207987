// The confinement of the children that run the program: where they can
// write, the signals they start with, and a plain chroot, whose / is no
// mount.
#include "confine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

// What the child found wrong, as bits of its exit status.
enum { badsig = 1, badmask = 2, noinside = 4, outside = 8, badcwd = 16, canmount = 32 };

// Whether a file can be made at `path`; the error when not.
int
make(const std::string &path)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

	if (fd < 0)
		return errno;
	(void)close(fd);	// empty
	return 0;
}

int
look(const std::string &in, const std::string &out)
{
	int bad = 0;
	struct sigaction sa;
	sigset_t mask;
	char cwd[4096];

	for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGTTOU})
		if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler != SIG_DFL)
			bad |= badsig;
	if (sigprocmask(SIG_BLOCK, nullptr, &mask) != 0 || sigismember(&mask, SIGTERM) ||
	    sigismember(&mask, SIGINT))
		bad |= badmask;
	if (make(in + "/made") != 0)
		bad |= noinside;
	if (!out.empty() && make(out + "/made") == 0)
		bad |= outside;
	if (getcwd(cwd, sizeof cwd) == nullptr || in != cwd)
		bad |= badcwd;
	// Nor can it undo this: it has no right to mount, the one a mount
	// namespace of its own takes (asked for last, as it changes what
	// the child sees, and nothing else).
	if (unshare(CLONE_NEWNS) == 0)
		bad |= canmount;
	return bad;
}

// Started with SIGINT and SIGQUIT ignored and SIGTERM blocked, as a
// background job of a script may be, and restored after.
struct hostile {
	struct sigaction intwas, quitwas;
	sigset_t maskwas;
	hostile()
	{
		struct sigaction ign = {};
		sigset_t term;
		ign.sa_handler = SIG_IGN;
		(void)sigaction(SIGINT, &ign, &intwas);
		(void)sigaction(SIGQUIT, &ign, &quitwas);
		(void)sigemptyset(&term);
		(void)sigaddset(&term, SIGTERM);
		(void)sigprocmask(SIG_BLOCK, &term, &maskwas);
	}
	~hostile()
	{
		(void)sigaction(SIGINT, &intwas, nullptr);
		(void)sigaction(SIGQUIT, &quitwas, nullptr);
		(void)sigprocmask(SIG_SETMASK, &maskwas, nullptr);
	}
};

std::string
machine()
{
	return slurp("/proc/self/mountinfo");
}

// Each way: in its directories alone, with the default signals, and no
// mount of the machine's changed.
TEST(confine, a_run_writes_in_its_directory_alone_and_starts_with_the_default_signals)
{
	SKIP_UNLESS_CONFINABLE();
	const struct {
		const char *way;
		bool rootonly;
	} ways[] = {{"", false}, {"uid", true}};
	for (const auto &w : ways) {
		if (w.rootonly && geteuid() != 0)
			continue;
		tmpdir in, out;
		const std::string before = machine();
		int status;
		{
			hostile h;
			if (*w.way != '\0')
				setenv("QUILLMTX_CONFINE", w.way, 1);
			pid_t pid = spawnin({in.dir}, [&] { _exit(look(in.dir, out.dir)); });
			unsetenv("QUILLMTX_CONFINE");
			status = waitexit(pid);
		}
		EXPECT_EQ(status, 0) << "way '" << w.way << "'";
		EXPECT_TRUE(exists(in.path("made"))) << w.way;
		EXPECT_FALSE(exists(out.path("made"))) << w.way;
		EXPECT_EQ(machine(), before) << w.way;
	}
	// A child that only forks, as the runner's wine server does, gets
	// the default signals too.
	hostile h;
	tmpdir d;
	EXPECT_EQ(waitexit(spawn([&] { _exit(look(d.dir, "") & (badsig | badmask)); })), 0);
}

// In a plain chroot (a directory, no mount of its own) the root is bound
// onto itself inside the namespace, and nothing of it reaches the
// machine's mounts. The machine is a namespace of the test's own whose
// mounts are shared, as systemd makes them, so that a mount leaking out
// of the run's namespace would show there.
TEST(confine, a_run_in_a_plain_chroot_is_confined)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root can chroot";
	tmpdir top;
	const std::string root = top.path("root");
	int status = waitexit(spawn([&] {
		if (unshare(CLONE_NEWNS) != 0)
			_exit(100);
		// The tests themselves in a plain chroot: no machine of their
		// own can be made here, but every run in them shows this.
		if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			_exit(errno == EINVAL ? 77 : 100);
		if (mount("none", top.dir.c_str(), "tmpfs", 0, nullptr) != 0 ||
		    mount(nullptr, top.dir.c_str(), nullptr, MS_SHARED, nullptr) != 0)
			_exit(100);
		// With its /proc, as a chroot for builds has, and another
		// mount of its own, which must be read-only too.
		if (mkdir(root.c_str(), 0755) != 0 || mkdir((root + "/w").c_str(), 0755) != 0 ||
		    mkdir((root + "/other").c_str(), 0755) != 0 || mkdir((root + "/proc").c_str(), 0755) != 0 ||
		    mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0 ||
		    mount("none", (root + "/other").c_str(), "tmpfs", 0, nullptr) != 0)
			_exit(101);
		const std::string before = machine();
		// Forked as is, so that confine() alone must give the child
		// its signals.
		hostile h;
		pid_t pid = fork();
		if (pid == 0) {
			if (chroot(root.c_str()) != 0 || chdir("/") != 0)
				_exit(102);
			std::string why = confine("/w", {"/w"});
			if (!why.empty()) {
				fprintf(stderr, "confine: %s\n", why.c_str());
				_exit(103);
			}
			if (strstr(confinedhow(), "bound onto itself") == nullptr)
				_exit(104);
			_exit(look("/w", "/other"));
		}
		int st = waitexit(pid);
		if (st != 0)
			_exit(st);
		if (!exists(root + "/w/made") || exists(root + "/other/made"))
			_exit(105);
		_exit(machine() == before ? 0 : 106);
	}));
	if (status == 77)
		GTEST_SKIP() << "the tests run in a plain chroot";
	EXPECT_EQ(status, 0) << "1-63: what look() found, 100-104: setup and confine, 105: the files, "
	                        "106: the machine's mounts changed";
}

}	// namespace
