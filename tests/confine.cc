#include "confine.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string how = "not yet";
// Whether the namespaces could not be had at all, as opposed to failing
// on the way: only then is another way tried.
bool nons;

std::string
failed(const std::string &what)
{
	return what + ": " + strerror(errno);
}

bool
put(const char *path, const std::string &text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());

	if (fd >= 0 && close(fd) != 0)
		ok = false;
	return ok;
}

// The flags of the mount at `path` that a remount must keep (a user
// namespace may not drop them), and `ro`.
unsigned long
keptflags(const char *path, bool ro)
{
	struct statvfs sv;
	unsigned long f = MS_BIND | MS_REMOUNT | (ro ? MS_RDONLY : 0);

	if (statvfs(path, &sv) != 0)
		return f;
	const struct {
		unsigned long st, ms;
	} map[] = {{ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV}, {ST_NOEXEC, MS_NOEXEC},
	    {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
	for (const auto &m : map)
		if (sv.f_flag & m.st)
			f |= m.ms;
	return f;
}

// A mount point as /proc/self/mountinfo gives it, its octal escapes
// (\040 for a space) undone.
std::string
unescape(const std::string &s)
{
	std::string out;

	for (size_t i = 0; i < s.size(); i++)
		if (s[i] == '\\' && i + 3 < s.size()) {
			out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
			i += 3;
		} else {
			out += s[i];
		}
	return out;
}

// Every mount read-only, or, for `back`, writable again. mount_setattr
// does it at once; where the system (qemu-user, for a cross build's
// tests) knows no mount_setattr, each mount is remounted, keeping its
// other flags.
std::string
readonly(const char *path, bool recursive, bool back)
{
	struct mount_attr a = {};

	if (back)
		a.attr_clr = MOUNT_ATTR_RDONLY;
	else
		a.attr_set = MOUNT_ATTR_RDONLY;
	if (mount_setattr(AT_FDCWD, path, recursive ? AT_RECURSIVE : 0, &a, sizeof a) == 0)
		return "";
	if (errno != ENOSYS)
		return failed(std::string(back ? "making " : "making the mounts under ") + path +
		              (back ? " writable" : " read-only"));
	if (!recursive)
		return mount(nullptr, path, nullptr, keptflags(path, !back), nullptr) == 0
		           ? ""
		           : failed(std::string("remounting ") + path);
	std::string all = [] {
		std::string text;
		char buf[65536];
		int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
		ssize_t n;
		while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
			text.append(buf, static_cast<size_t>(n));
		if (fd >= 0)
			(void)close(fd);	// only read
		return text;
	}();
	if (all.empty())
		return failed("reading /proc/self/mountinfo");
	const std::string top = path;
	for (size_t at = 0; at < all.size();) {
		size_t end = all.find('\n', at);
		if (end == std::string::npos)
			end = all.size();
		std::istringstream line(all.substr(at, end - at));
		at = end + 1;
		// The fifth field is the mount point.
		std::string field, mp;
		for (int i = 0; i < 5 && line >> field; i++)
			mp = field;
		if (!line)
			continue;
		mp = unescape(mp);
		if (top != "/" && mp != top && mp.compare(0, top.size() + 1, top + "/") != 0)
			continue;
		if (mount(nullptr, mp.c_str(), nullptr, keptflags(mp.c_str(), true), nullptr) != 0 &&
		    errno != ENOENT)
			return failed("remounting " + mp + " read-only");
	}
	return "";
}

// In a plain chroot / is a directory of some mount, not the root of one,
// so its mounts cannot be made private, and the mount that holds it is
// a peer of the machine's: a mount made on it would appear there too.
// The way out is through the top of this namespace: climbed to from a
// root set below the working directory, made private there with all
// that is under it, and read-only; then the chroot's root is bound onto
// itself, and entered. `below` is any directory under /.
std::string
bindroot(const std::string &below)
{
	int top = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (top < 0)
		return failed("opening /");
	std::string why;
	struct stat here, up;
	if (chdir("/") != 0 || chroot(below.c_str()) != 0)
		why = failed("leaving the chroot");
	for (int i = 0; why.empty(); i++) {
		if (stat(".", &here) != 0 || stat("..", &up) != 0 || i > 4096) {
			why = failed("climbing to the namespace's top");
			break;
		}
		if (here.st_dev == up.st_dev && here.st_ino == up.st_ino)
			break;
		if (chdir("..") != 0)
			why = failed("climbing to the namespace's top");
	}
	if (why.empty() && chroot(".") != 0)
		why = failed("chroot to the namespace's top");
	if (why.empty() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		why = failed("making the namespace's mounts private");
	if (why.empty())
		why = readonly("/", true, false);
	int tree = -1;
	if (why.empty()) {
		tree = open_tree(top, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_EMPTY_PATH);
		if (tree < 0 && errno == ENOSYS) {
			// No open_tree (qemu-user): the chroot's root by its
			// path from here, bound and walked into by name, which
			// enters the mount on top.
			char path[4096];
			ssize_t n = readlink(("/proc/self/fd/" + std::to_string(top)).c_str(), path,
			                     sizeof path - 1);
			if (n <= 0)
				why = failed("finding the chroot's root from the namespace's top");
			else
				path[n] = '\0';
			if (why.empty() && mount(path, path, nullptr, MS_BIND | MS_REC, nullptr) != 0)
				why = failed("binding the chroot's root onto itself");
			if (why.empty() && (chdir(path) != 0 || chroot(".") != 0))
				why = failed("entering the chroot's root bound onto itself");
			(void)close(top);	// O_PATH: nothing written
			return why;
		}
		if (tree < 0)
			why = failed("copying the chroot's tree");
	}
	if (why.empty() &&
	    move_mount(tree, "", top, "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0)
		why = failed("binding the chroot's root onto itself");
	if (why.empty() && (fchdir(tree) != 0 || chroot(".") != 0))
		why = failed("entering the chroot's root bound onto itself");
	if (tree >= 0)
		(void)close(tree);	// O_PATH: nothing written
	(void)close(top);
	return why;
}

// Root keeps its other rights (owners, modes) but not the one to mount,
// in the process itself (a test may run the program's code in it) and
// in what it runs; anyone else, in a user namespace where all rights
// were given, keeps none.
bool
dropmount(bool root)
{
	struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
	struct __user_cap_data_struct caps[2] = {};

	if (root && prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0)
		return false;
	if (root && syscall(SYS_capget, &hdr, caps) != 0)
		return false;
	for (auto &c : caps) {
		unsigned keep = root ? ~0u : 0u;
		c.effective &= keep;
		c.permitted &= keep;
		c.inheritable &= keep;
	}
	const unsigned bit = 1u << (CAP_SYS_ADMIN % 32);
	caps[CAP_SYS_ADMIN / 32].effective &= ~bit;
	caps[CAP_SYS_ADMIN / 32].permitted &= ~bit;
	caps[CAP_SYS_ADMIN / 32].inheritable &= ~bit;
	return syscall(SYS_capset, &hdr, caps) == 0;
}

std::string
bynamespace(const std::string &dir, const std::vector<std::string> &writable)
{
	uid_t uid = geteuid();
	gid_t gid = getegid();
	bool root = uid == 0;

	// Root in a container may lack the right to unshare alone, yet make
	// a user namespace of its own: so does anyone else.
	if (!root || unshare(CLONE_NEWNS) != 0) {
		root = false;
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
			nons = true;
			return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
		}
		if (!put("/proc/self/setgroups", "deny") ||
		    !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
		    !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
			return failed("mapping the user namespace");
		how = "a mount namespace in a user namespace";
	} else {
		how = "a mount namespace";
	}
	// First, so that no mount below reaches the machine's namespace.
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
		if (errno != EINVAL)
			return failed("making the mounts under / private");
		std::string why = bindroot(dir);
		if (!why.empty())
			return "/ is no mount point: " + why;
		how += ", / bound onto itself";
	}
	for (const auto &d : writable)
		if (mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0)
			return failed("bind-mounting " + d);
	// Read-only marks the mount, not the file system under it: the
	// machine's own mounts stay writable.
	std::string why = readonly("/", true, false);
	for (size_t i = 0; why.empty() && i < writable.size(); i++)
		why = readonly(writable[i].c_str(), false, true);
	if (!why.empty())
		return why;
	if (!dropmount(root))
		return failed("dropping the right to mount");
	return "";
}

uid_t owner;

int
giveone(const char *path, const struct stat *, int, struct FTW *)
{
	return lchown(path, owner, owner);
}

std::string
byuid(const std::vector<std::string> &writable)
{
	const char *s = getenv("QUILLMTX_CONFINE_UID");

	owner = s != nullptr && *s != '\0' ? static_cast<uid_t>(strtoul(s, nullptr, 10)) : 65534;
	if (geteuid() != 0)
		return "only root can take another uid";
	if (owner == 0)
		return "QUILLMTX_CONFINE_UID is root's";
	for (const auto &d : writable)
		if (nftw(d.c_str(), giveone, 16, FTW_PHYS) != 0)
			return failed("giving " + d + " to uid " + std::to_string(owner));
	if (setgroups(0, nullptr) != 0 || setresgid(owner, owner, owner) != 0 ||
	    setresuid(owner, owner, owner) != 0)
		return failed("taking uid " + std::to_string(owner));
	how = "uid " + std::to_string(owner) + ", owner of the directories it may write";
	return "";
}

}	// namespace

void
defaultsignals()
{
	struct sigaction sa = {};
	sigset_t none;

	sa.sa_handler = SIG_DFL;
	(void)sigemptyset(&sa.sa_mask);
	// Those the C library keeps for itself refuse: nothing to undo there.
	for (int sig = 1; sig < NSIG; sig++)
		if (sig != SIGKILL && sig != SIGSTOP)
			(void)sigaction(sig, &sa, nullptr);
	(void)sigemptyset(&none);
	(void)sigprocmask(SIG_SETMASK, &none, nullptr);
}

const char *
confinedhow()
{
	return how.c_str();
}

std::string
confine(const std::string &dir, const std::vector<std::string> &writable)
{
	const char *asked = getenv("QUILLMTX_CONFINE");
	std::string why;

	defaultsignals();
	if (asked != nullptr && strcmp(asked, "uid") == 0) {
		why = byuid(writable);
	} else {
		// Where no namespace can be had, root is still root and may
		// take another uid; a namespace that fails on the way is a
		// fault to be seen.
		why = bynamespace(dir, writable);
		if (!why.empty() && nons && geteuid() == 0) {
			std::string other = byuid(writable);
			why = other.empty() ? "" : why + "; " + other;
		}
	}
	if (!why.empty() && asked != nullptr && strcmp(asked, "off") == 0) {
		how = "not confined (QUILLMTX_CONFINE=off): " + why;
		std::string note = "confine: " + how + "\n";
		(void)!write(2, note.data(), note.size());
		why = "";
	}
	if (why.empty() && chdir(dir.c_str()) != 0)
		return failed("chdir " + dir);
	return why;
}

std::vector<std::string>
winedirs()
{
	const char *prefix = getenv("WINEPREFIX"), *home = getenv("HOME"), *tmp = getenv("TMPDIR");
	std::vector<std::string> dirs;

	if (prefix != nullptr && *prefix != '\0')
		dirs.push_back(prefix);
	else if (home != nullptr && *home != '\0')
		dirs.push_back(std::string(home) + "/.wine");
	else
		return dirs;
	// Debian's wine names its server's directory under $TMPDIR in the
	// prefix's file "wineserver" (made at the prefix's first run); wine
	// as it comes from its makers uses /tmp/.wine-UID. A server started
	// by a confined run must find it there, as it cannot make one.
	std::string server = "/tmp/.wine-" + std::to_string(geteuid());
	int fd = open((dirs[0] + "/wineserver").c_str(), O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		char name[256];
		ssize_t n = read(fd, name, sizeof name - 1);
		(void)close(fd);	// only read
		if (n > 0 && memchr(name, '/', static_cast<size_t>(n)) == nullptr)
			server = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
			         std::string(name, static_cast<size_t>(n));
	}
	if (mkdir(server.c_str(), 0700) == 0 || errno == EEXIST)
		dirs.push_back(server);
	return dirs;
}
