// The combined listing replaced on a real file system: what the new
// listing takes from the old one and from the run, and what is left when
// the new file's name does not fit, the rename fails, or a file size
// limit cuts the writes short.
#include "stream/replace.h"

#include "platform/newfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
