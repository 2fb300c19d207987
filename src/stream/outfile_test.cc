// The combined listing replaced on a real file system: what the new
// listing takes from the old one and from the run, and what is left when
// the new file's name does not fit, the rename fails, or a file size
// limit cuts the writes short.
#include "stream/replace.h"

#include "platform/newfile.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "platform/posix/syscalls.h"
#include "testutil.h"

namespace {

const std::string today = "today's combined listing";

// Writes `text` over `path` through the replacement; outcommit's result,
// or -2 when it cannot be opened. *inplace says how it was written.
int
replace(const std::string &path, const std::string &text, bool *inplace = nullptr)
{
	outfile *o = outopen(path.c_str());

	if (o == nullptr)
		return -2;
	if (inplace != nullptr)
		*inplace = outinplace(o);
	if (outbegin(o) != 0) {
		outdiscard(o);
		return -1;
	}
	wwrite(outwriter(o), text.data(), text.size());
	return outcommit(o);
}

unsigned
modeof(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

// A file's access ACL as the system stores it; empty where it has none.
std::string
aclof(int fd)
{
	char buf[4096];
	ssize_t n = fgetxattr(fd, "system.posix_acl_access", buf, sizeof buf);

	return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::string
aclof(const std::string &path)
{
	char buf[4096];
	ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);

	return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// What the new file let others do at each moment it could change: each
// change of its mode, and its first byte written.
struct seen {
	int fd = -1;	// the new file's descriptor, once known
	std::vector<std::pair<unsigned, std::string>> at;	// mode, ACL
};
seen watched;

void
look(int fd)
{
	struct stat st;

	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
		watched.at.push_back({st.st_mode & 07777, aclof(fd)});
}

int
watchchmod(int fd, mode_t mode)
{
	int r = os.fchmod.real(fd, mode);

	look(fd);
	return r;
}

ssize_t
watchwrite(int fd, const void *p, size_t n)
{
	if (watched.fd == -1) {
		look(fd);
		watched.fd = fd;
	}
	return os.write.real(fd, p, n);
}

// A folder given a default ACL after yesterday's listing was made: the
// new file takes that ACL as it is made, masked to nothing by its mode
// 0600, and the old listing's mode would turn it on. Today's listing has
// exactly yesterday's ACL and mode, and never more: not when its mode
// changes, nor when its first byte is written (an unnamed file, looked
// at through the run's descriptor).
TEST(outfile, acl_inherited_from_the_folder_is_never_the_new_files)
{
	if (system("command -v setfacl >/dev/null") != 0)
		GTEST_SKIP() << "no setfacl";
	const struct {
		const char *own;	// yesterday's own ACL, if any
		mode_t mode;
	} cases[] = {{nullptr, 0640}, {"u:999:r", 0640}, {"u:999:rw,g::-", 0660}, {nullptr, 0600}};

	for (const auto &c : cases) {
		tmpdir d;
		const std::string all = d.path("ALL.TXT");
		const std::string where = std::string(c.own ? c.own : "no ACL") + " " + std::to_string(c.mode);
		spit(all, "yesterday");
		ASSERT_EQ(chmod(all.c_str(), c.mode), 0);
		if (c.own != nullptr && system(("setfacl -m " + std::string(c.own) + " " + all).c_str()) != 0)
			GTEST_SKIP() << "no ACLs here";
		if (system(("setfacl -d -m u:12345:r " + d.dir).c_str()) != 0)
			GTEST_SKIP() << "no default ACLs here";
		struct stat was;
		ASSERT_EQ(stat(all.c_str(), &was), 0);
		const std::string acl = aclof(all);
		watched = seen{};
		os.fchmod.now = watchchmod;
		os.write.now = watchwrite;
		int rc = replace(all, today);
		os.fchmod.now = os.fchmod.real;
		os.write.now = os.write.real;
		ASSERT_EQ(rc, 0) << where;
		EXPECT_EQ(slurp(all), today) << where;
		EXPECT_EQ(modeof(all), was.st_mode & 07777) << where;
		EXPECT_EQ(aclof(all), acl) << where;
		ASSERT_FALSE(watched.at.empty()) << where;
		for (const auto &m : watched.at) {
			EXPECT_EQ(m.first & 0777, was.st_mode & 0777) << where;
			EXPECT_EQ(m.second, acl) << where;
		}
	}
}

// Run as a user who is not in the old listing's group, where a new file
// would take another (a set-group-id folder's, or the user's own): the
// new file cannot be given it, and so today's listing is written over
// yesterday's, which keeps its owner, group and mode, rather than handing
// the group's bits to the other group. Where the user is in the group,
// it is replaced, with the group given.
TEST(outfile, group_the_new_file_cannot_have_is_kept_by_a_copy)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root runs a test as another user in a folder of another group";
	const uid_t user = 2000;
	const struct {
		bool setgid;		// the folder's group is 3000, set-group-id
		bool member;		// the user is in 4000
		bool replaced;
	} cases[] = {{true, false, false}, {false, false, false}, {true, true, true}, {false, true, true}};

	for (const auto &c : cases) {
		tmpdir d;
		const std::string all = d.path("ALL.TXT");
		const std::string where = std::string(c.setgid ? "set-group-id" : "plain") + " folder, " +
		    (c.member ? "" : "not ") + "in the group";
		spit(all, "yesterday's longer combined listing");
		ASSERT_EQ(chown(all.c_str(), user, 4000), 0);
		ASSERT_EQ(chmod(all.c_str(), 0640), 0);
		ASSERT_EQ(chown(d.dir.c_str(), 0, 3000), 0);
		ASSERT_EQ(chmod(d.dir.c_str(), c.setgid ? 02777 : 0777), 0);
		struct stat was, st;
		ASSERT_EQ(stat(all.c_str(), &was), 0);
		int status = waitexit(spawn([&] {
			gid_t groups[] = {4000};
			if (setgroups(c.member ? 1 : 0, groups) != 0 || setgid(user) != 0 || setuid(user) != 0)
				_exit(3);
			_exit(replace(all, today) == 0 ? 0 : 1);
		}));
		ASSERT_EQ(status, 0) << where;
		ASSERT_EQ(stat(all.c_str(), &st), 0);
		EXPECT_EQ(slurp(all), today) << where;
		EXPECT_EQ(st.st_uid, user) << where;
		EXPECT_EQ(st.st_gid, 4000u) << where;
		EXPECT_EQ(st.st_mode & 07777, 0640u) << where;
		EXPECT_EQ(st.st_ino != was.st_ino, c.replaced) << where;
		EXPECT_EQ(listdir(d.dir), std::vector<std::string>{"ALL.TXT"}) << where;
	}
}

int
smallroom(int, struct statvfs *v)
{
	*v = {};
	v->f_frsize = 4096;
	v->f_bsize = 4096;
	v->f_blocks = 1000;
	v->f_bfree = 100;	// root's reserve among them
	v->f_bavail = 3;
	return 0;
}

// The bytes free for the new file are those any run may use: not the
// blocks kept for root.
TEST(outfile, free_bytes_leave_out_roots_reserve)
{
	tmpdir d;
	const std::string all = d.path("ALL.TXT");
	std::string folder;

	spit(all, "yesterday");
	os.fstatvfs.now = smallroom;
	outfile *o = outopen(all.c_str());
	os.fstatvfs.now = os.fstatvfs.real;
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(outfree(o, false, &folder), 3 * 4096);
	EXPECT_EQ(folder, "");
	EXPECT_EQ(outfree(o, true, &folder), 3 * 4096);
	outdiscard(o);
}

// A new combined listing gets what any new file of the run gets: 0666
// less the run's umask, whatever the umask is.
TEST(outfile, new_listing_takes_the_umask)
{
	static const mode_t masks[] = {022, 027, 077, 002, 0, 0777};

	for (mode_t mask : masks) {
		tmpdir d;
		mode_t was = umask(mask);
		int rc = replace(d.path("ALL.TXT"), today);
		umask(was);
		ASSERT_EQ(rc, 0) << std::oct << mask;
		EXPECT_EQ(modeof(d.path("ALL.TXT")), 0666 & ~mask) << "umask " << std::oct << mask;
		ASSERT_EQ(chmod(d.path("ALL.TXT").c_str(), 0600), 0);	// readable, under 0777 too
		EXPECT_EQ(slurp(d.path("ALL.TXT")), today);
	}
}

// The listing replaced keeps all its permission bits, the set-user-id,
// set-group-id and sticky ones too, whatever the umask.
TEST(outfile, old_listing_keeps_its_mode_and_special_bits)
{
	static const mode_t modes[] = {0640, 0600, 0444, 04755, 02750, 01644, 07777, 06711};

	for (mode_t m : modes) {
		tmpdir d;
		const std::string all = d.path("ALL.TXT");
		spit(all, "yesterday");
		ASSERT_EQ(chmod(all.c_str(), m), 0);
		ASSERT_EQ(modeof(all), m) << "the file system keeps the bits";
		mode_t was = umask(077);
		int rc = replace(all, today);
		umask(was);
		// A file the run may not write (0444 to a run without
		// privileges) is refused before anything is changed.
		if (rc == -2 && access(all.c_str(), W_OK) != 0)
			continue;
		ASSERT_EQ(rc, 0) << std::oct << m;
		EXPECT_EQ(modeof(all), m) << "mode " << std::oct << m;
		EXPECT_EQ(slurp(all), today);
	}
}

// Run as root, the listing replaced keeps its owner and group, and the
// set-id bits that a change of owner would clear.
TEST(outfile, old_listing_keeps_another_users_owner_and_group)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root gives a file away";
	const struct {
		uid_t uid;
		gid_t gid;
		mode_t mode;
	} cases[] = {{65534, 65534, 0640}, {65534, 0, 04755}, {0, 65534, 02750}, {1234, 5678, 06644}};

	for (const auto &c : cases) {
		tmpdir d;
		const std::string all = d.path("ALL.TXT");
		struct stat st;
		spit(all, "yesterday");
		ASSERT_EQ(chown(all.c_str(), c.uid, c.gid), 0);
		ASSERT_EQ(chmod(all.c_str(), c.mode), 0);
		ASSERT_EQ(replace(all, today), 0);
		ASSERT_EQ(stat(all.c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, c.uid) << c.uid << ":" << c.gid;
		EXPECT_EQ(st.st_gid, c.gid) << c.uid << ":" << c.gid;
		EXPECT_EQ(st.st_mode & 07777, c.mode) << c.uid << ":" << c.gid;
		EXPECT_EQ(slurp(all), today);
	}
}

// In a set-group-id directory a new file takes the directory's group, not
// the run's: the listing replaced keeps its own, also when that is the
// run's group.
TEST(outfile, old_listing_keeps_its_group_in_a_set_group_id_directory)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root gives a directory a group the run is not in";
	const gid_t dirgid = getegid() == 65534 ? 0 : 65534;
	tmpdir d;
	const std::string all = d.path("ALL.TXT");
	struct stat st;
	spit(all, "yesterday");
	ASSERT_EQ(chown(all.c_str(), geteuid(), getegid()), 0);
	ASSERT_EQ(chown(d.dir.c_str(), geteuid(), dirgid), 0);
	ASSERT_EQ(chmod(d.dir.c_str(), 02755), 0);
	ASSERT_EQ(replace(all, today), 0);
	ASSERT_EQ(stat(all.c_str(), &st), 0);
	EXPECT_EQ(st.st_gid, getegid());
	EXPECT_EQ(slurp(all), today);
}

// A name with no room for the new file's suffix (".XXXXXX") within the
// file system's longest name is still replaced, never written in place,
// where a failed run would lose yesterday's listing; nothing but the
// listing is left.
TEST(outfile, name_without_room_for_the_suffix_is_still_replaced)
{
	tmpdir d;
	long max = pathconf(d.dir.c_str(), _PC_NAME_MAX);

	if (max < 8)
		GTEST_SKIP() << "no longest name known";
	const struct {
		size_t len;
		bool inplace;
	} cases[] = {{size_t(max) - 7, false}, {size_t(max) - 6, false}, {size_t(max), false}};
	for (const auto &c : cases)
		for (bool had : {true, false}) {
			tmpdir t;
			const std::string name(c.len, 'L'), all = t.path(name);
			if (had)
				spit(all, "yesterday's longer combined listing");
			bool inplace = false;
			ASSERT_EQ(replace(all, today, &inplace), 0) << c.len << " had " << had;
			EXPECT_EQ(inplace, c.inplace) << c.len << " had " << had;
			EXPECT_EQ(slurp(all), today) << c.len << " had " << had;
			EXPECT_EQ(listdir(t.dir), std::vector<std::string>{name}) << c.len << " had " << had;
		}
}

// A rename that fails (here the old listing became a directory while the
// run wrote) fails the commit and takes the new file away with it.
TEST(outfile, failed_rename_leaves_no_new_file)
{
	tmpdir d;
	const std::string all = d.path("ALL.TXT");

	spit(all, "yesterday");
	outfile *o = outopen(all.c_str());
	ASSERT_NE(o, nullptr);
	ASSERT_FALSE(outinplace(o));
	ASSERT_EQ(outbegin(o), 0);
	wwrite(outwriter(o), today.data(), today.size());
	ASSERT_EQ(unlink(all.c_str()), 0);
	ASSERT_EQ(mkdir(all.c_str(), 0755), 0);
	spit(all + "/kept", "kept");
	EXPECT_EQ(outcommit(o), -1);
	EXPECT_EQ(listdir(d.dir), std::vector<std::string>{"ALL.TXT"});
	EXPECT_EQ(slurp(all + "/kept"), "kept");
}

// Past a file size limit, with the signals set as the run sets them, the
// writes fail, the commit fails, the old listing stays and no new file is
// left, instead of the run being killed with its new file half written.
TEST(outfile, file_size_limit_fails_the_commit_and_keeps_the_old_listing)
{
	SKIP_UNLESS_CONFINABLE();
	tmpdir d;
	const std::string all = d.path("ALL.TXT"), old = "yesterday";
	const std::string big(1 << 16, 'x');

	spit(all, old);
	pid_t pid = spawnin({d.dir}, [&] {
		struct rlimit rl = {4096, 4096};
		sys_catchsignals();
		if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
			_exit(2);
		_exit(replace(all, big) == -1 ? 0 : 1);
	});
	int status = 0;
	ASSERT_GT(pid, 0);
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the commit did not fail";
	EXPECT_EQ(slurp(all), old);
	EXPECT_EQ(listdir(d.dir), std::vector<std::string>{"ALL.TXT"});
}

}	// namespace
