// The process-wide signal policy: every signal whose default ends the
// program removes the named new file first, then ends it as the signal
// would have, core dump and all.
#include "platform/newfile.h"
#include "platform/posix/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The handler is the only reason for a name at file scope: it cannot be
// handed anything.
static sys_newfile *volatile armed;

bool
arm(sys_newfile *nf)
{
	if (armed != nullptr)
		return false;
	armed = nf;
	return true;
}

void
disarm()
{
	armed = nullptr;
}

void
hold(sigset_t *old)
{
	sigset_t all;

	sigfillset(&all);
	(void)sigprocmask(SIG_BLOCK, &all, old);
}

void
release(const sigset_t *old)
{
	int e = errno;

	(void)sigprocmask(SIG_SETMASK, old, nullptr);
	errno = e;
}

// The signals of a thread's own faults. Raised by a fault, they are the
// thread's alone: held there, the kernel would end the program past the
// handler, leaving the name.
static const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

// Runs with every signal held (see sys_catchsignals), so a second signal
// waits until the file is gone and the first one has ended the program.
// The unlink is made past the table of system calls: a fake there may
// hold a lock that the signal has interrupted.
static void
onsignal(int sig)
{
	sys_newfile *nf = armed;
	sigset_t s;

	if (nf != nullptr && nf->linked)
		(void)unlink(nf->name);
	// Then the signal, at its default, raised again and let through,
	// ends the program as the caller expects: with a core dump where
	// the default makes one.
	(void)signal(sig, SIG_DFL);
	(void)raise(sig);
	sigemptyset(&s);
	sigaddset(&s, sig);
	(void)pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

void
sys_catchsignals()
{
	// Every signal whose default is to end the program, those of the
	// program's own faults among them.
	static const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
	    SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGIO
	    SIGIO,
#endif
#ifdef SIGPWR
	    SIGPWR,
#endif
#ifdef SIGSTKFLT
	    SIGSTKFLT,
#endif
	};
	struct sigaction sa, old;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = onsignal;
	sigfillset(&sa.sa_mask);
	auto take = [&](int sig) {
		// A signal the caller chose to ignore stays ignored, as a
		// job run with nohup expects.
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			(void)sigaction(sig, &sa, nullptr);
	};
	for (int sig : sigs)
		take(sig);
	for (int sig : faults)
		take(sig);
#ifdef SIGRTMIN
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		take(sig);
#endif
	// A pipe that closes, or a file size limit reached, fails the write
	// that meets it, which the run reports, rather than ending the run.
	(void)signal(SIGPIPE, SIG_IGN);
	(void)signal(SIGXFSZ, SIG_IGN);
}

void
sys_signals_elsewhere()
{
	sigset_t set;

	// All that sys_catchsignals catches, and any other sent to the
	// process; not those that the thread's own faults raise.
	sigfillset(&set);
	for (int sig : faults)
		sigdelset(&set, sig);
	(void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
