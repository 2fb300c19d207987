#include "platform/newfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/signals.h"
#include "platform/posix/syscalls.h"
#include "platform/shared.h"

// The one new file there may be at a time.
static sys_newfile *live;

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

// The directory that holds `path`, where the new file is made.
static std::string
dirof(const char *path)
{
	const char *slash = strrchr(path, '/');

	if (slash == nullptr)
		return ".";
	if (slash == path)
		return "/";
	return std::string(path, static_cast<size_t>(slash - path));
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

// Refusals of a directory the run may not make a file in.
static bool
refused(int e)
{
	return e == EACCES || e == EPERM || e == EROFS;
}

// Makes the new file in `dir` under nf's name; -1, with errno, when it
// cannot be made there.
static int
makein(sys_newfile *nf, const std::string &dir, mode_t mode)
{
	sigset_t old;

	if ((nf->fd = sys_opentmp(dir.c_str(), mode)) != -1) {
		if (linkable(nf->fd, dir)) {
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
	return onfreename(nf, [&] {
		hold(&old);
		nf->fd = os.open(nf->name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
		if (nf->fd != -1) {
			nf->linked = true;
			armed = nf;
		}
		release(&old);
		return nf->fd == -1 ? -1 : 0;
	});
}

// The temporary folder, for a new file that is copied over the old one.
static std::string
tmpfolder()
{
	const char *t = getenv("TMPDIR");

	return t != nullptr && t[0] == '/' ? t : "/tmp";
}

sys_newfile *
sys_newfile_create(const char *path, int *fd, const sys_stat *like, bool anywhere)
{
	// With an old listing the file is the owner's alone until it takes
	// the old one's mode; a new listing is made as any new file there
	// is, so that the umask or the directory's default ACL applies.
	mode_t mode = like != nullptr ? 0600 : 0666;
	sys_newfile *nf, *away;
	int e;

	if (live != nullptr) {
		errno = EBUSY;
		return nullptr;
	}
	if ((nf = newfile_alloc(path, "/")) == nullptr)
		return nullptr;
	nf->beside = true;
	if (makein(nf, dirof(path), mode) != 0 && anywhere && refused(errno)) {
		// A directory the run may not write, such as another user's
		// folder with a file of the run's in it: the new file is made
		// where any run may make one, to be copied over the old.
		e = errno;
		std::string tmp = tmpfolder() + "/quillmtx";
		if ((away = newfile_alloc(tmp.c_str(), "/")) == nullptr) {
			newfile_free(nf);
			return nullptr;
		}
		newfile_free(nf);
		nf = away;
		nf->beside = false;
		if (makein(nf, tmpfolder(), 0600) != 0 && refused(errno))
			errno = e;
	}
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
	live = nf;
	*fd = nf->fd;
	return nf;
}

bool
sys_newfile_beside(const sys_newfile *nf)
{
	return nf->beside;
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
	// A new listing has what it was made with.
	if (like == nullptr)
		return 0;
	// Only a privileged run may give the file away; the group may still
	// be one of the run's own. Neither is a failure. The new file's group
	// is looked at, not the run's: in a set-group-id directory it has
	// the directory's.
	struct stat made;
	bool given = static_cast<int64_t>(geteuid()) == like->uid ||
	    os.fchown(fd, static_cast<uid_t>(like->uid), static_cast<gid_t>(like->gid)) == 0;
	if ((!given || os.fstat(fd, &made) != 0 || static_cast<int64_t>(made.st_gid) != like->gid) &&
	    os.fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->gid)) != 0) {
		// Not a group of the run's: the file keeps the run's own. (A
		// (void) cast would not do: fortified headers insist.)
	}
	// After the owner: a change of owner may clear the set-id bits. A
	// mount that cannot store the mode keeps its own, as cp -p goes on.
	if (os.fchmod(fd, static_cast<mode_t>(like->mode)) != 0 && !notstored(errno))
		return -1;
	return 0;
}

// Names of attributes that a file system without them, or a run without
// the privilege for that name space, refuses: the copy goes on without.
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
			if (nosuchattr(errno))
				continue;
			return -1;
		}
		if (os.fsetxattr(fd, name, value.data(), static_cast<size_t>(n), 0) != 0 && !nosuchattr(errno))
			return -1;
	}
	return 0;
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
sys_newfile_mustinplace(const char *path, const sys_stat *st)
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
sys_newfile_putinplace(sys_newfile *nf, const char *path, int *held)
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
		    if (r == 0) {
			    nf->linked = true;
			    armed = nf;
		    }
		    release(&old);
		    return r;
	    }) != 0)
		return -1;
	nf->unnamed = false;
	hold(&old);
	if ((r = os.rename(nf->name, path)) == 0) {
		nf->linked = false;
		armed = nullptr;
	} else {
		// Refused, the name goes at once: the file stays open for a
		// copy in place, which may take long, and a run killed
		// meanwhile (SIGKILL reaches no handler) leaves nothing.
		int e = errno;
		if (os.unlink(nf->name) == 0 || errno == ENOENT) {
			nf->linked = false;
			armed = nullptr;
		}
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

	if (nf->linked) {
		hold(&old);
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
		armed = nullptr;
		release(&old);
	}
	if (nf->keep != -1)
		(void)os.close(nf->keep);
	if (live == nf)
		live = nullptr;
	int e = errno;
	newfile_free(nf);
	errno = e;
	return rc;
}
