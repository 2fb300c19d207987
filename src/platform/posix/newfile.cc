#include "platform/newfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared.h"

// The new file that an interrupt removes. The handler is the only reason
// for a name at file scope: it cannot be handed anything.
static sys_newfile *volatile armed;

// Signals are held while the handler's file changes.
static void
hold(bool on, sigset_t *old)
{
	sigset_t set;

	if (on) {
		sigemptyset(&set);
		sigaddset(&set, SIGINT);
		sigaddset(&set, SIGTERM);
		sigaddset(&set, SIGHUP);
		(void)sigprocmask(SIG_BLOCK, &set, old);
	} else
		(void)sigprocmask(SIG_SETMASK, old, nullptr);
}

static void
arm(sys_newfile *nf)
{
	sigset_t old;

	hold(true, &old);
	armed = nf;
	hold(false, &old);
}

sys_newfile *
sys_newfile_create(const char *path, int *fd)
{
	sys_newfile *nf;
	sigset_t old;

	if (armed != nullptr) {
		errno = EBUSY;
		return nullptr;
	}
	if ((nf = newfile_alloc(path, "/")) == nullptr)
		return nullptr;
	// Made and armed with the signals held, so that no moment exists
	// when the file is there and the handler does not know it.
	hold(true, &old);
	nf->fd = mkostemp(nf->name, O_CLOEXEC);
	if (nf->fd != -1)
		armed = nf;
	hold(false, &old);
	if (nf->fd == -1) {
		int e = errno;
		newfile_free(nf);
		errno = e;
		return nullptr;
	}
	*fd = nf->fd;
	return nf;
}

int
sys_newfile_setmeta(int fd, const sys_stat *like)
{
	mode_t mask;

	if (like == nullptr) {
		mask = umask(0);
		(void)umask(mask);
		return fchmod(fd, 0666 & ~mask);
	}
	// Only a privileged run may give the file away; the group may still
	// be one of the run's own. Neither is a failure.
	bool given = static_cast<int64_t>(geteuid()) == like->uid ||
	    fchown(fd, static_cast<uid_t>(like->uid), static_cast<gid_t>(like->gid)) == 0;
	if ((!given || static_cast<int64_t>(getegid()) != like->gid) &&
	    fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->gid)) != 0) {
		// Not a group of the run's: the file keeps the run's own. (A
		// (void) cast would not do: fortified headers insist.)
	}
	// After the owner: a change of owner may clear the set-id bits.
	return fchmod(fd, static_cast<mode_t>(like->mode));
}

int
sys_newfile_putinplace(sys_newfile *nf, const char *path)
{
	if (rename(nf->name, path) != 0)
		return -1;
	arm(nullptr);
	newfile_free(nf);
	return 0;
}

int
sys_newfile_drop(sys_newfile *nf)
{
	int rc = unlink(nf->name) == 0 || errno == ENOENT ? 0 : -1;

	arm(nullptr);
	newfile_free(nf);
	return rc;
}

static void
onsignal(int sig)
{
	int e = errno;

	if (armed != nullptr)
		(void)unlink(armed->name);
	errno = e;
	// The handler was reset on entry: the signal, raised again, ends
	// the program as the caller expects once the handler returns.
	(void)raise(sig);
}

void
sys_catchsignals()
{
	static const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
	struct sigaction sa, old;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = onsignal;
	sa.sa_flags = SA_RESETHAND;
	sigfillset(&sa.sa_mask);
	for (int sig : sigs)
		// A signal the caller chose to ignore stays ignored, as a
		// job run with nohup expects.
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			(void)sigaction(sig, &sa, nullptr);
	// A pipe that closes, or a file size limit reached, fails the write
	// that meets it, which the run reports, rather than ending the run
	// with its new file left behind.
	(void)signal(SIGPIPE, SIG_IGN);
	(void)signal(SIGXFSZ, SIG_IGN);
}

void
sys_signals_elsewhere()
{
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGTERM);
	sigaddset(&set, SIGHUP);
	(void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
