#include "platform/newfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/signals.h"
#include "platform/posix/syscalls.h"
#include "platform/shared.h"

// Tries `give` on fresh names until one is free; a name too long for the
// suffix gives way to a short one in the same directory.
template <typename F>
static int
onfreename(sys_newfile *nf, F give)
{
	bool shortened = false;

	for (int tries = 0; tries < 100; tries++) {
		newfile_fill(nf);
		if (give() == 0)
			return 0;
		if (errno == ENAMETOOLONG && !shortened) {
			if (newfile_shorten(nf, "/") != 0)
				return -1;
			shortened = true;
		} else if (errno != EEXIST)
			return -1;
	}
	return -1;
}


// Whether the run may give an unnamed file of `dir`, open at fd, a name
// with linkat: older kernels let only a privileged run do so. Asked by
// linking it onto the directory itself, which exists: "exists" is the
// answer of a kernel that would, "no such file" of one that would not,
// and no name is made either way.
static bool
linkable(int fd, const std::string &dir)
{
	return os.linkat(fd, "", AT_FDCWD, dir.c_str(), AT_EMPTY_PATH) == -1 && errno == EEXIST;
}

// Makes the new file in `dir` under nf's name; -1, with errno, when it
// cannot be made there. With `named` false, only an unnamed one: it is
// never linked, and is read back through its descriptor.
static int
makein(sys_newfile *nf, const std::string &dir, mode_t mode, bool named)
{
	sigset_t old;

	if ((nf->fd = sys_opentmp(dir.c_str(), mode)) != -1) {
		if (!named || linkable(nf->fd, dir)) {
			nf->unnamed = true;
			return 0;
		}
		(void)os.close(nf->fd);
		nf->fd = -1;
		errno = EOPNOTSUPP;
	}
	// A file system (or a kernel) that makes no unnamed files: a named
	// one, which the signal handlers remove.
	if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
		return -1;
	if (!named) {
		// A name made there would stay there.
		errno = EPERM;
		return -1;
	}
	return onfreename(nf, [&] {
		hold(&old);
		nf->fd = os.open(nf->name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
		if (nf->fd != -1)
			nf->linked = true;
		release(&old);
		return nf->fd == -1 ? -1 : 0;
	});
}

std::vector<std::string>
sys_tmpfolders()
{
	const char *t = getenv("TMPDIR");
	std::vector<std::string> dirs;

	// A relative TMPDIR would name a folder of wherever the run starts.
	if (t != nullptr && t[0] == '/')
		dirs.push_back(t);
	// /var/tmp first: it is on a disk more often than /tmp, which may
	// be in memory and small.
	dirs.push_back("/var/tmp");
	dirs.push_back("/tmp");
	return dirs;
}

sys_newfile *
sys_newfile_create(const char *path, const char *dir, int *fd, const sys_stat *like, bool named)
{
	// With an old listing the file is the owner's alone until it takes
	// the old one's mode; a new listing is made as any new file there
	// is, so that the umask or the directory's default ACL applies.
	mode_t mode = like != nullptr ? 0600 : 0666;
	std::string name = dir != nullptr ? std::string(dir) + "/quillmtx" : path;
	sigset_t old;
	sys_newfile *nf;
	bool armed;
	int e;

	if ((nf = newfile_alloc(name.c_str(), "/")) == nullptr)
		return nullptr;
	// Known to the handler before it can have a name.
	hold(&old);
	armed = arm(nf);
	release(&old);
	if (!armed) {
		newfile_free(nf);
		errno = EBUSY;
		return nullptr;
	}
	// In the temporary folder, to be copied over `path`; or beside it.
	nf->beside = dir == nullptr;
	if (dir != nullptr)
		(void)makein(nf, dir, 0600, named);
	else
		(void)makein(nf, dirof(path), mode, named);
	// The system's own descriptor: the caller's is closed once written,
	// and the file, unnamed, is reached only through this one.
	if (nf->fd == -1 || (nf->keep = os.fcntl(nf->fd, F_DUPFD_CLOEXEC, 0)) == -1) {
		e = errno;
		if (nf->fd != -1) {
			(void)os.close(nf->fd);
			nf->fd = -1;
		}
		(void)sys_newfile_drop(nf);
		errno = e;
		return nullptr;
	}
	*fd = nf->fd;
	return nf;
}

bool
sys_newfile_beside(const sys_newfile *nf)
{
	return nf->beside;
}

bool
sys_newfile_keepsnames(const char *path)
{
	int fd, flags = 0;
	bool keeps;

	// Looked at on the folder itself: a file's own flags say nothing of
	// the names its folder lets go. A folder that cannot be asked (a
	// file system without the flags) is taken as one that lets them go,
	// which a refused rename still shows after the fact.
	if ((fd = os.open(dirof(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0)) == -1)
		return false;
	keeps = os.ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
	(void)os.close(fd);
	return keeps;
}

// Refusals of a file system that stores no modes or owners, or fixes
// them for the whole mount.
static bool
notstored(int e)
{
	return e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EPERM;
}

int
sys_newfile_setmeta(int fd, const sys_stat *like)
{
	struct stat made;

	// A new listing has what it was made with.
	if (like == nullptr)
		return 0;
	// A directory's default ACL was given to the file as it was made;
	// masked by its mode, 0600, it lets nobody else in yet, but the old
	// listing's mode would turn it on. Yesterday's ACL, if it had one,
	// is copied afterwards.
	if (os.fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA &&
	    errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOSYS)
		return -1;
	// Only a privileged run may give the file away; the group may still
	// be one of the run's own. The new file's group is looked at, not
	// the run's: in a set-group-id directory it has the directory's.
	if (os.fstat(fd, &made) != 0)
		return -1;
	if (static_cast<int64_t>(made.st_uid) != like->uid || static_cast<int64_t>(made.st_gid) != like->gid) {
		if (os.fchown(fd, static_cast<uid_t>(like->uid), static_cast<gid_t>(like->gid)) != 0 &&
		    os.fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->gid)) != 0) {
			// Looked at below. (A (void) cast would not do:
			// fortified headers insist.)
		}
		if (os.fstat(fd, &made) != 0)
			return -1;
	}
	// Another owner or group would be handed the old one's bits.
	if (static_cast<int64_t>(made.st_uid) != like->uid || static_cast<int64_t>(made.st_gid) != like->gid)
		return 1;
	return 0;
}

int
sys_newfile_setmode(int fd, const sys_stat *like)
{
	struct stat made;

	if (like == nullptr)
		return 0;
	if (os.fchmod(fd, static_cast<mode_t>(like->mode)) == 0)
		return 0;
	if (!notstored(errno))
		return -1;
	// A mount that cannot store modes gives every file the same, the
	// old one's too; any other mode would not be yesterday's.
	int e = errno;
	if (os.fstat(fd, &made) != 0)
		return -1;
	errno = e;
	return (made.st_mode & 07777) == like->mode ? 0 : 1;
}

// Attributes that a file system without them, or a run without the
// privilege for that name space, refuses: the new file cannot have them,
// and the old one, written over, keeps them.
static bool
nosuchattr(int e)
{
	return e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EPERM || e == EACCES ||
	    e == ENODATA;
}

int
sys_newfile_copyattrs(int fd, int from)
{
	std::string names, value;
	bool kept = true;
	ssize_t n;

	// The list may grow between asking its size and reading it.
	for (;;) {
		if ((n = os.flistxattr(from, nullptr, 0)) < 0)
			return nosuchattr(errno) ? 0 : -1;
		names.resize(static_cast<size_t>(n));
		if ((n = os.flistxattr(from, &names[0], names.size())) >= 0)
			break;
		if (errno != ERANGE)
			return nosuchattr(errno) ? 0 : -1;
	}
	names.resize(static_cast<size_t>(n));
	// Each name ends in a NUL; the ACL is one of them
	// (system.posix_acl_access), and takes the mode's group bits.
	for (size_t at = 0; at < names.size(); at += strlen(&names[at]) + 1) {
		const char *name = &names[at];
		for (;;) {
			if ((n = os.fgetxattr(from, name, nullptr, 0)) < 0)
				break;
			value.resize(static_cast<size_t>(n));
			if ((n = os.fgetxattr(from, name, n > 0 ? &value[0] : nullptr, value.size())) >= 0 ||
			    errno != ERANGE)
				break;
		}
		if (n < 0) {
			// Gone since it was listed.
			if (errno == ENODATA)
				continue;
			if (nosuchattr(errno)) {
				kept = false;
				continue;
			}
			return -1;
		}
		if (os.fsetxattr(fd, name, value.data(), static_cast<size_t>(n), 0) != 0) {
			if (!nosuchattr(errno))
				return -1;
			kept = false;
		}
	}
	return kept ? 0 : 1;
}

int
sys_sync(int fd)
{
	int r;

	do
		r = os.fsync(fd);
	while (r == -1 && errno == EINTR);
	return r;
}

bool
sys_newfile_mustcopy(const char *path, const sys_stat *st)
{
	struct stat d;
	uid_t me = geteuid();

	// Root may rename any file; a run that cannot learns it after the
	// fact, as with a bind mount.
	if (me == 0 || os.stat(dirof(path).c_str(), &d) != 0)
		return false;
	return (d.st_mode & S_ISVTX) != 0 && st->uid != static_cast<int64_t>(me) && d.st_uid != me;
}

int
sys_newfile_rename(sys_newfile *nf, const char *path, int *held)
{
	// A file held open is renamed over as any other.
	(void)held;
	sigset_t old;
	int r;

	// The name is given at the last moment, held against signals as
	// every change of name is, and the handler knows it at once.
	if (nf->unnamed && onfreename(nf, [&] {
		    hold(&old);
		    r = os.linkat(nf->keep, "", AT_FDCWD, nf->name, AT_EMPTY_PATH);
		    if (r == 0)
			    nf->linked = true;
		    release(&old);
		    return r;
	    }) != 0)
		return -1;
	nf->unnamed = false;
	hold(&old);
	if ((r = os.rename(nf->name, path)) == 0)
		nf->linked = false;
	else {
		// Refused, the name goes at once: the file stays open for a
		// copy in place, which may take long, and a run killed
		// meanwhile (SIGKILL reaches no handler) leaves nothing.
		int e = errno;
		if (os.unlink(nf->name) == 0 || errno == ENOENT)
			nf->linked = false;
		errno = e;
	}
	release(&old);
	if (r != 0)
		return -1;
	return sys_newfile_drop(nf);
}

int
sys_newfile_readfd(sys_newfile *nf)
{
	if (nf->keep == -1) {
		errno = EBADF;
		return -1;
	}
	return nf->keep;
}

int
sys_newfile_drop(sys_newfile *nf)
{
	sigset_t old;
	int rc = 0;

	hold(&old);
	if (nf->linked) {
		// A name that cannot be removed at least holds no data.
		if (os.unlink(nf->name) != 0 && errno != ENOENT) {
			rc = -1;
			int e = errno;
			if (nf->keep != -1 && os.ftruncate(nf->keep, 0) != 0) {
				// Nothing more to be done: the name stays.
			}
			errno = e;
		}
		nf->linked = false;
	}
	disarm();
	release(&old);
	if (nf->keep != -1)
		(void)os.close(nf->keep);
	int e = errno;
	newfile_free(nf);
	errno = e;
	return rc;
}
