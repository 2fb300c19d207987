#include "confine.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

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

}	// namespace

std::string
confine(const std::string &dir, const std::vector<std::string> &writable)
{
	uid_t uid = geteuid();
	gid_t gid = getegid();

	if (uid == 0) {
		if (unshare(CLONE_NEWNS) != 0)
			return failed("unshare(CLONE_NEWNS)");
	} else {
		// Its own ids, and the right to mount in the namespace alone.
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
			return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
		if (!put("/proc/self/setgroups", "deny") ||
		    !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
		    !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
			return failed("mapping the user namespace");
	}
	// First, so that no mount below reaches the machine's namespace. In
	// a chroot whose root is no mount of its own this fails.
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return failed("making the mounts under / private (is / a mount point?)");
	for (const auto &d : writable)
		if (mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0)
			return failed("bind-mounting " + d);
	// Read-only marks the mount, not the file system under it: the
	// machine's own mounts stay writable.
	struct mount_attr ro = {};
	ro.attr_set = MOUNT_ATTR_RDONLY;
	if (mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &ro, sizeof ro) != 0)
		return failed("making every mount read-only");
	struct mount_attr back = {};
	back.attr_clr = MOUNT_ATTR_RDONLY;
	for (const auto &d : writable)
		if (mount_setattr(AT_FDCWD, d.c_str(), 0, &back, sizeof back) != 0)
			return failed("making " + d + " writable");
	if (uid == 0 && prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0)
		return failed("dropping the right to mount");
	// A working directory from before the bind mount would be on the
	// read-only mount beneath it.
	if (chdir(dir.c_str()) != 0)
		return failed("chdir " + dir);
	return "";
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
