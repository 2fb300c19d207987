#include "fakesys.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

const sysop sysops[] = {
#define QUILLMTX_OP(name, type, real) sysop::name,
    QUILLMTX_SYSCALLS(QUILLMTX_OP)
#undef QUILLMTX_OP
};
const size_t nsysops = sizeof sysops / sizeof sysops[0];

const char newfile[] = "(new file)";

const char *
sysname(sysop op)
{
	switch (op) {
#define QUILLMTX_OP(call, type, real) \
	case sysop::call: \
		return os.call.name;
		QUILLMTX_SYSCALLS(QUILLMTX_OP)
#undef QUILLMTX_OP
	case sysop::opentmp:
		return "open (unnamed new file)";
	case sysop::newfile:
		return "open (new file)";
	}
	return "?";
}

static std::vector<sysfault> faults;
static std::vector<int> seen;	// calls counted for each fault
// The writer's thread makes the write calls on the combined listing while
// the run reads, opens and closes: the counts and names are shared.
static std::mutex lock;
static std::map<int, std::string> names{{1, "-"}};
// The name in the directory of the named new file, once it has one.
static std::string tempname;

// Shared with the children forked from here on.
struct shared {
	int struck;
	char unheld[256];
};
static shared *common = [] {
	void *p = mmap(nullptr, sizeof(shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		abort();
	return static_cast<shared *>(p);
}();

// Faults that stay through every fake_fault until fake_alone.
static std::vector<sysfault> also;

void
fake_fault(const sysfault &f)
{
	std::lock_guard<std::mutex> hold(lock);

	faults.assign(1, f);
	faults.insert(faults.end(), also.begin(), also.end());
	seen.assign(faults.size(), 0);
}

void
fake_also(const sysfault &f)
{
	std::lock_guard<std::mutex> hold(lock);

	also.push_back(f);
	faults.push_back(f);
	seen.push_back(0);
}

// Told once, after the first call that went through.
static struct {
	sysop op;
	std::string file;
	int fd = -1;
} tell;

void
fake_tell(sysop op, const std::string &file, int fd)
{
	std::lock_guard<std::mutex> hold(lock);

	tell.op = op;
	tell.file = file;
	tell.fd = fd;
}

// Tells, if the call is the one waited for.
static void
told(const std::vector<sysop> &ops, const std::vector<std::string> &on)
{
	std::lock_guard<std::mutex> hold(lock);
	bool mine = false, named = tell.file.empty();

	if (tell.fd == -1)
		return;
	for (sysop op : ops)
		mine |= op == tell.op;
	for (const auto &n : on)
		named |= n == tell.file;
	if (mine && named) {
		(void)!write(tell.fd, "", 1);
		tell.fd = -1;
	}
}

void
fake_alone()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		also.clear();
		tell.fd = -1;
	}
	fake_fault({});
}

bool
fake_struck()
{
	return common->struck != 0;
}

void
fake_unstrike()
{
	common->struck = 0;
	common->unheld[0] = '\0';
}

std::string
fake_unheld()
{
	return std::string(common->unheld, strnlen(common->unheld, sizeof common->unheld));
}

std::string
fake_tempname()
{
	std::lock_guard<std::mutex> hold(lock);

	return tempname;
}

// --- Signal masks

// The signals a thread can hold: those that stay held when it asks to
// hold them all. Not SIGKILL and SIGSTOP, nor the two the C library keeps
// for its own threads, nor those an emulator keeps for itself.
static bool
holdable(int sig)
{
	static const sigset_t held = [] {
		sigset_t all, old, got;
		sigfillset(&all);
		(void)pthread_sigmask(SIG_BLOCK, &all, &old);
		(void)pthread_sigmask(SIG_SETMASK, &old, &got);
		return got;
	}();
	return sigismember(&held, sig) == 1;
}

// The signals of a thread's own faults, which the writer's thread must
// let through: held, a fault there would kill the run past its handler.
static bool
ownfault(int sig)
{
	return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
	    sig == SIGSYS || sig == SIGABRT;
}

// The signals each thread of the process holds (bit sig - 1), as the
// kernel shows them; empty where /proc is not there to say.
static std::map<long, uint64_t>
threadmasks()
{
	std::map<long, uint64_t> masks;
	DIR *d = opendir("/proc/self/task");
	struct dirent *e;

	if (d == nullptr)
		return masks;
	while ((e = readdir(d)) != nullptr) {
		if (e->d_name[0] == '.')
			continue;
		char path[300], buf[4096];
		(void)snprintf(path, sizeof path, "/proc/self/task/%s/status", e->d_name);
		int fd = open(path, O_RDONLY | O_CLOEXEC);
		if (fd == -1)
			continue;	// a thread that has just ended
		ssize_t n = read(fd, buf, sizeof buf - 1);
		(void)close(fd);
		if (n <= 0)
			continue;
		buf[n] = '\0';
		const char *at = strstr(buf, "\nSigBlk:");
		if (at != nullptr)
			masks[atol(e->d_name)] = strtoull(at + 8, nullptr, 16);
	}
	(void)closedir(d);
	return masks;
}

static long
thistid()
{
	return static_cast<long>(syscall(SYS_gettid));
}

// Tells a call made with a signal let through, and ends the process:
// what that call did, a signal could have undone half of.
[[noreturn]] static void
unheld(const char *call, const std::string &name, long tid, int sig, const char *how = "let through")
{
	char *m = common->unheld;

	(void)snprintf(m, sizeof common->unheld, "fakesys: %s of %s with signal %d %s by thread %ld%s", call,
	    name.c_str(), sig, how, tid, tid == static_cast<long>(getpid()) ? " (the main one)" : "");
	(void)!write(2, m, strlen(m));
	(void)!write(2, "\n", 1);
	_exit(FAKE_UNHELD);
}

// The masks of the threads but the calling one's; empty where /proc does
// not show the calling thread's own as the thread itself has it, and so
// speaks of another machine's threads (an emulator's), or is missing.
static std::map<long, uint64_t>
othermasks()
{
	std::map<long, uint64_t> masks = threadmasks();
	sigset_t mine;
	uint64_t own = 0;

	(void)pthread_sigmask(SIG_BLOCK, nullptr, &mine);
	for (int sig = 1; sig <= SIGRTMAX && sig <= 64; sig++)
		if (sigismember(&mine, sig) == 1)
			own |= uint64_t(1) << (sig - 1);
	if (masks.count(thistid()) == 0 || masks[thistid()] != own)
		masks.clear();
	masks.erase(thistid());
	return masks;
}

bool
fake_seesthreads()
{
	// A thread of its own, holding SIGUSR2 alone, that waits until it
	// has been looked at: /proc must show it with that mask (under an
	// emulator it shows the emulator's threads instead).
	int go[2];
	if (pipe(go) != 0)
		return false;
	std::atomic<long> tid{0};
	std::thread t([&] {
		sigset_t one;
		sigemptyset(&one);
		sigaddset(&one, SIGUSR2);
		(void)pthread_sigmask(SIG_SETMASK, &one, nullptr);
		tid = thistid();
		char c;
		(void)!read(go[0], &c, 1);
	});
	while (tid == 0)
		std::this_thread::yield();
	// Looked at as the checks look, with every signal held here.
	sigset_t all, was;
	sigfillset(&all);
	(void)pthread_sigmask(SIG_BLOCK, &all, &was);
	std::map<long, uint64_t> masks = othermasks();
	(void)pthread_sigmask(SIG_SETMASK, &was, nullptr);
	bool seen = masks.count(tid) == 1 && masks[tid] == uint64_t(1) << (SIGUSR2 - 1);
	(void)!write(go[1], "", 1);
	t.join();
	(void)close(go[0]);
	(void)close(go[1]);
	return seen;
}

// The first signal that the threads let through, every one held by all;
// its thread in *tid. 0 when all hold all.
static int
letthrough(long *tid)
{
	sigset_t mine;
	std::map<long, uint64_t> masks = othermasks();

	// The calling thread's own, from the call that sets it.
	(void)pthread_sigmask(SIG_BLOCK, nullptr, &mine);
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (holdable(sig) && sigismember(&mine, sig) != 1) {
			*tid = thistid();
			return sig;
		}
	for (const auto &m : masks)
		for (int sig = 1; sig <= SIGRTMAX && sig <= 64; sig++)
			if (holdable(sig) && (m.second >> (sig - 1) & 1) == 0) {
				*tid = m.first;
				return sig;
			}
	return 0;
}

// A thread other than the main one only writes: it must hold every signal
// but those of its own faults, and let those through. Looked at once a
// thread, at its first call.
static void
checkthread(const char *call, const std::string &name)
{
	static thread_local bool checked;
	sigset_t mine;

	if (checked || thistid() == static_cast<long>(getpid()))
		return;
	checked = true;
	(void)pthread_sigmask(SIG_BLOCK, nullptr, &mine);
	for (int sig = 1; sig <= SIGRTMAX; sig++)
		if (holdable(sig) && (sigismember(&mine, sig) == 1) == ownfault(sig))
			unheld(call, name, thistid(), sig, ownfault(sig) ? "held" : "let through");
}

// --- Names

static std::string
fdname(int fd)
{
	auto i = names.find(fd);
	return i != names.end() ? i->second : "";
}

static std::string
pathname(const char *path)
{
	return !tempname.empty() && tempname == path ? newfile : path;
}

// What a call is counted as: its kind, the views it also counts as, and
// the names it is on: that of the descriptor it is given first, and every
// path among its arguments.
struct call {
	std::vector<sysop> ops;
	std::vector<std::string> names;
};

template <typename T>
static void
addname(call &, size_t, T)
{
}

static void
addname(call &c, size_t i, int fd)
{
	if (i == 0)
		c.names.push_back(fdname(fd));
}

static void
addname(call &c, size_t, const char *path)
{
	c.names.push_back(pathname(path));
}

template <sysop op>
using kind = std::integral_constant<sysop, op>;

static bool
makesnew(int flags)
{
	return (flags & O_TMPFILE) == O_TMPFILE || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
}

template <sysop op, typename... A>
static void
views(kind<op>, call &, A...)
{
}

static void
views(kind<sysop::open>, call &c, const char *, int flags, mode_t)
{
	if ((flags & O_TMPFILE) == O_TMPFILE)
		c.ops.push_back(sysop::opentmp);
	if (makesnew(flags)) {
		c.ops.push_back(sysop::newfile);
		c.names.push_back(newfile);
	}
}

// Whether the call gives or takes a name in a directory.
template <sysop op, typename... A>
static bool
renames(kind<op>, A...)
{
	return op == sysop::linkat || op == sysop::rename || op == sysop::unlink;
}

static bool
renames(kind<sysop::open>, const char *, int flags, mode_t)
{
	return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
}

// Counts the call; the fault when it is the one to fail.
static bool
picked(const call &c, sysfault *fault)
{
	std::lock_guard<std::mutex> hold(lock);

	for (size_t i = 0; i < faults.size(); i++) {
		const sysfault &f = faults[i];
		bool mine = false, named = f.file.empty();
		for (sysop op : c.ops)
			mine |= f.op == op;
		for (const auto &n : c.names)
			named |= n == f.file;
		if (f.nth == 0 || !mine || !named)
			continue;
		if (++seen[i] != f.nth && f.nth != -1)
			continue;
		// Only the first fault is the one a test sweeps.
		if (i == 0)
			common->struck = 1;
		*fault = f;
		return true;
	}
	return false;
}

// What a call of type R returns when it fails: -1, or a null pointer.
template <typename R>
static R
failure()
{
	if constexpr (std::is_pointer_v<R>)
		return nullptr;
	else
		return static_cast<R>(-1);
}

// What a picked call does instead: fails, with the fault's errno or
// EINTR; a read or write may move part of its bytes instead.
template <sysop op, typename R, typename Real, typename... A>
static R
failed(kind<op>, const sysfault &f, Real, A...)
{
	if (f.how == sysfail::die)
		(void)raise(SIGKILL);
	errno = f.how == sysfail::interrupt ? EINTR : f.err;
	return failure<R>();
}

template <typename Real>
static ssize_t
moved(const sysfault &f, size_t n, Real part)
{
	switch (f.how) {
	case sysfail::die:
		(void)raise(SIGKILL);
		errno = EIO;
		return -1;
	case sysfail::partial:
		return part(n > 1 ? n / 2 : n);
	case sysfail::dribble: {
		// 1, 8, 15, 6, 13, ...: every count from 1 to 16 within as
		// many calls, so that a mark or a line end is cut anywhere.
		static std::atomic<unsigned> calls;
		size_t k = 1 + (calls++ * 7) % 16;
		return part(k < n ? k : n);
	}
	case sysfail::interrupt:
		errno = EINTR;
		return -1;
	default:
		errno = f.err;
		return -1;
	}
}

template <sysop, typename R, typename Real>
static ssize_t
failed(kind<sysop::read>, const sysfault &f, Real real, int fd, void *buf, size_t n)
{
	return moved(f, n, [&](size_t k) { return real(fd, buf, k); });
}

template <sysop, typename R, typename Real>
static ssize_t
failed(kind<sysop::pread>, const sysfault &f, Real real, int fd, void *buf, size_t n, off_t at)
{
	return moved(f, n, [&](size_t k) { return real(fd, buf, k, at); });
}

template <sysop, typename R, typename Real>
static ssize_t
failed(kind<sysop::write>, const sysfault &f, Real real, int fd, const void *buf, size_t n)
{
	return moved(f, n, [&](size_t k) { return real(fd, buf, k); });
}

template <sysop, typename R, typename Real>
static ssize_t
failed(kind<sysop::pwrite>, const sysfault &f, Real real, int fd, const void *buf, size_t n, off_t at)
{
	return moved(f, n, [&](size_t k) { return real(fd, buf, k, at); });
}

// The descriptor is closed either way, as a failing close(2) does.
template <sysop, typename R, typename Real>
static int
failed(kind<sysop::close>, const sysfault &f, Real real, int fd)
{
	if (f.how == sysfail::die)
		(void)raise(SIGKILL);
	(void)real(fd);
	{
		std::lock_guard<std::mutex> hold(lock);
		names.erase(fd);
	}
	errno = f.err;
	return -1;
}

// What the fake learns from a call that went through: the names of the
// descriptors it opens and closes, and of the new file.
template <sysop op, typename R, typename... A>
static void
noted(kind<op>, R, A...)
{
}

static void
noted(kind<sysop::open>, int fd, const char *path, int flags, mode_t)
{
	std::lock_guard<std::mutex> hold(lock);

	if (fd == -1)
		return;
	names[fd] = makesnew(flags) ? newfile : pathname(path);
	if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
		tempname = path;
}

static void
noted(kind<sysop::fcntl>, int r, int fd, int cmd, int)
{
	std::lock_guard<std::mutex> hold(lock);

	if (r != -1 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC))
		names[r] = fdname(fd);
}

static void
noted(kind<sysop::close>, int, int fd)
{
	std::lock_guard<std::mutex> hold(lock);

	names.erase(fd);
}

static void
noted(kind<sysop::linkat>, int r, int from, const char *, int, const char *to, int flags)
{
	std::lock_guard<std::mutex> hold(lock);

	if (r == 0 && (flags & AT_EMPTY_PATH) != 0 && fdname(from) == newfile)
		tempname = to;
}

template <typename F>
struct fake;

template <typename R, typename... A>
struct fake<R(A...)> {
	// The fake in the row `row`, of kind `op`.
	template <sysop op, sysrow<R(A...)> systable::*row>
	static R
	in(A... a)
	{
		auto real = [](A... b) { return (os.*row).real(b...); };
		call c;
		sysfault f;
		long tid = 0;
		int sig = 0;

		c.ops.push_back(op);
		{
			std::lock_guard<std::mutex> hold(lock);
			size_t i = 0;
			(addname(c, i++, a), ...);
		}
		views(kind<op>(), c, a...);
		std::string on = c.names.empty() ? "" : c.names[0];
		checkthread((os.*row).name, on);
		// Looked at before the call, blamed on it only if it did
		// change a name: the probe of whether an unnamed file may be
		// linked fails whatever the mask.
		bool name = renames(kind<op>(), a...);
		if (name)
			sig = letthrough(&tid);
		if (picked(c, &f))
			return failed<op, R>(kind<op>(), f, real, a...);
		R r = real(a...);
		if (name && sig != 0 && r != failure<R>())
			unheld((os.*row).name, c.names.size() > 1 ? c.names.back() : on, tid, sig);
		noted(kind<op>(), r, a...);
		if (r != failure<R>())
			told(c.ops, c.names);
		return r;
	}
};

// Every row of the table, from the start of the program.
static const bool installed = [] {
#define QUILLMTX_OP(name, type, real) os.name.now = &fake<type>::in<sysop::name, &systable::name>;
	QUILLMTX_SYSCALLS(QUILLMTX_OP)
#undef QUILLMTX_OP
	return true;
}();
