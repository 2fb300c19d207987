#include "stream/journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/journal.h"
#include "platform/newfile.h"

// A journal file: a header in the first HEAD bytes, then yesterday's bytes as they
// were. The header holds a mark, the listing's identity (device and
// inode, or volume and file index), yesterday's length and a sum of all
// three and of the bytes, all as little-endian 64-bit numbers. The
// header is written after the bytes, and nothing of the listing changes
// before both are synced: a journal whose sum is wrong was never whole,
// and so never needed.
constexpr size_t HEAD = 4096;	// a block: the bytes after it may share
				// the listing's own blocks
static const char mark[8] = {'Q', 'M', 'J', 'O', 'U', 'R', 'N', '1'};
// A journal done with that could not be removed: never played back.
static const char spent[8] = {'Q', 'M', 'J', 'D', 'O', 'N', 'E', '1'};
constexpr size_t CHUNK = 256 * 1024;

struct journal {
	std::string name;
	int fd;
	uint64_t size;
};

static void
put64(unsigned char *p, uint64_t v)
{
	for (int i = 0; i < 8; i++)
		p[i] = static_cast<unsigned char>(v >> (8 * i));
}

static uint64_t
get64(const unsigned char *p)
{
	uint64_t v = 0;

	for (int i = 7; i >= 0; i--)
		v = v << 8 | p[i];
	return v;
}

// A sum of a stream of bytes, eight at a time, whatever the pieces they
// come in: cheap beside the disk, and any change of a byte shows.
class sum {
	uint64_t h = 0x6a09e667f3bcc908ULL, word = 0;
	unsigned have = 0;

	void
	mix(uint64_t w)
	{
		h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
		h ^= h >> 29;
	}

public:
	void
	add(const void *buf, size_t n)
	{
		const unsigned char *p = static_cast<const unsigned char *>(buf);

		while (n > 0 && have > 0) {
			word |= static_cast<uint64_t>(*p++) << (8 * have);
			n--;
			if (++have == 8) {
				mix(word);
				word = 0;
				have = 0;
			}
		}
		for (; n >= 8; p += 8, n -= 8)
			mix(get64(p));
		while (n-- > 0)
			word |= static_cast<uint64_t>(*p++) << (8 * have++);
	}

	void
	add64(uint64_t v)
	{
		unsigned char b[8];

		put64(b, v);
		add(b, sizeof b);
	}

	uint64_t
	value()
	{
		uint64_t v = h;

		if (have > 0) {
			v = (v ^ word ^ have) * 0x9e3779b97f4a7c15ULL;
			v ^= v >> 29;
		}
		return v ^ (v >> 31);
	}
};

// The names a journal of the listing `path`, which is `st`, may have, in
// the order they are tried.
static std::vector<std::string>
names(const char *path, const sys_stat &st, bool lastingonly)
{
	std::vector<std::string> all;
	char id[64];

	all.push_back(std::string(path) + "-journal");
	(void)snprintf(id, sizeof id, "quillmtx-journal-%llx-%llx", static_cast<unsigned long long>(st.dev),
	    static_cast<unsigned long long>(st.ino));
	for (const std::string &dir : sys_tmpfolders())
		if (!lastingonly || sys_lasting(dir.c_str(), st))
			all.push_back(dir + (dir.back() == '/' || dir.back() == '\\' ? "" : "/") + id);
	return all;
}

static void
freejournal(journal *j)
{
	int e = errno;

	if (j->fd != -1)
		(void)sys_close(j->fd);
	delete j;
	errno = e;
}

// Copies yesterday's bytes from `in` into the journal, then writes its
// header; the sum covers both. 0, or -1 with errno.
static int
fill(journal *j, int in, const sys_stat &st, char *buf)
{
	unsigned char head[HEAD] = {};
	uint64_t at = 0;
	sum s;
	long n;

	s.add64(st.dev);
	s.add64(st.ino);
	// The bytes are read for the sum; the system copies them where it
	// can, sharing the listing's blocks (a copy of a large listing that
	// then costs next to nothing), else they are written from the read.
	bool within = true;
	for (;;) {
		if ((n = sys_pread(in, buf, CHUNK, static_cast<int64_t>(at))) < 0)
			return -1;
		if (n == 0)
			break;
		s.add(buf, static_cast<size_t>(n));
		long done = 0, r;
		while (within && done < n) {
			if ((r = sys_copyrange(in, static_cast<int64_t>(at) + done, j->fd, HEAD,
			         static_cast<size_t>(n - done))) > 0)
				done += r;
			else if (r == 0 || errno == EOPNOTSUPP)
				within = false;
			else
				return -1;
		}
		if (done < n && sys_pwrite(j->fd, buf + done, static_cast<size_t>(n - done),
		                    static_cast<int64_t>(HEAD + at) + done) != 0)
			return -1;
		at += static_cast<uint64_t>(n);
	}
	j->size = at;
	s.add64(at);
	memcpy(head, mark, sizeof mark);
	put64(head + 8, st.dev);
	put64(head + 16, st.ino);
	put64(head + 24, at);
	put64(head + 32, s.value());
	if (sys_pwrite(j->fd, head, sizeof head, 0) != 0 || sys_sync(j->fd) != 0)
		return -1;
	// The name too, or a power cut could take the journal away with
	// the listing half written.
	return sys_syncdir(j->name.c_str());
}

// A folder the journal cannot be made in, or that has no room for it:
// the next is tried.
static bool
passover(int e)
{
#ifdef EDQUOT
	if (e == EDQUOT)
		return true;
#endif
	return e == EACCES || e == EPERM || e == EROFS || e == EEXIST || e == ENOENT || e == ENOTDIR ||
	    e == ENAMETOOLONG || e == ENOSPC || e == ELOOP;
}

journal *
journal_begin(const char *path, int in, const sys_stat &st, std::string *name)
{
	char *buf = static_cast<char *>(malloc(CHUNK));
	std::string first;
	int firsterr = 0;

	if (buf == nullptr)
		return nullptr;
	// A folder that lets no name go again (append-only) would keep the
	// journal for ever: the temporary folders are tried instead.
	bool keeps = sys_newfile_keepsnames(path);
	for (const std::string &at : names(path, st, true)) {
		if (keeps && at == std::string(path) + "-journal")
			continue;
		journal *j = new journal{at, -1, 0};
		if ((j->fd = sys_journal_create(at.c_str())) != -1 &&
		    (sys_reserve(j->fd, static_cast<int64_t>(HEAD + st.size)) == 0 || errno == EOPNOTSUPP) &&
		    fill(j, in, st, buf) == 0) {
			free(buf);
			return j;
		}
		int e = errno;
		if (j->fd != -1)
			(void)sys_remove(at.c_str());
		freejournal(j);
		// The first folder's reason is the one told, but for a folder
		// that had no room: a full disk is what the sysop can mend.
		if (firsterr == 0 || (e == ENOSPC && firsterr != ENOSPC)
#ifdef EDQUOT
		    || (e == EDQUOT && firsterr != ENOSPC && firsterr != EDQUOT)
#endif
		) {
			first = at;
			firsterr = e;
		}
		if (!passover(e)) {
			first = at;
			firsterr = e;
			break;
		}
	}
	free(buf);
	*name = first;
	errno = firsterr;
	return nullptr;
}

const std::string &
journal_name(const journal *j)
{
	return j->name;
}

// Writes the journal's bytes over fd from its start, cuts it to their
// length and syncs it.
static int
putback(journal *j, int fd, char *buf)
{
	uint64_t at = 0;
	long n;

	while (at < j->size) {
		size_t want = j->size - at < CHUNK ? static_cast<size_t>(j->size - at) : CHUNK;
		if ((n = sys_pread(j->fd, buf, want, static_cast<int64_t>(HEAD + at))) < 0)
			return -1;
		if (n == 0) {
			errno = EIO;
			return -1;
		}
		if (sys_pwrite(fd, buf, static_cast<size_t>(n), static_cast<int64_t>(at)) != 0)
			return -1;
		at += static_cast<uint64_t>(n);
	}
	if (sys_setsize(fd, static_cast<int64_t>(j->size)) != 0)
		return -1;
	return sys_sync(fd);
}

int
journal_playback(journal *j, int fd)
{
	char *buf = static_cast<char *>(malloc(CHUNK));
	int r;

	if (buf == nullptr)
		return -1;
	r = putback(j, fd, buf);
	// A file system that writes every change anew (btrfs) may have no
	// room to write yesterday's bytes over today's part: cut to nothing
	// and synced, the listing gives its blocks back, and yesterday's are
	// written once more. The journal still holds them all.
	if (r != 0 && (errno == ENOSPC
#ifdef EDQUOT
	    || errno == EDQUOT
#endif
	    ) && sys_setsize(fd, 0) == 0 && sys_sync(fd) == 0)
		r = putback(j, fd, buf);
	int e = errno;
	free(buf);
	errno = e;
	return r;
}

int
journal_end(journal *j)
{
	int r = 0;

	if (sys_remove(j->name.c_str()) == 0)
		(void)sys_syncdir(j->name.c_str());
	else {
		// A folder that takes names but lets none go (append-only):
		// the journal stays, marked spent.
		int e = errno;
		(void)sys_pwrite(j->fd, spent, sizeof spent, 0);
		(void)sys_sync(j->fd);
		errno = e;
		r = -1;
	}
	freejournal(j);
	return r;
}

void
journal_keep(journal *j)
{
	freejournal(j);
}

// What the file open at fd, found under a journal's name for the
// listing `st`, is. Its header is read into *j.
static found
look(int fd, const sys_stat &jst, const sys_stat &st, journal *j, char *buf)
{
	unsigned char head[HEAD];
	long n = sys_pread(fd, head, sizeof head, 0);
	uint64_t at = 0;
	sum s;

	if (!sys_journal_ours(jst))
		return found::foreign;
	if (n < 0)
		return found::foreign;
	// Made, but its header never written: the run died before the
	// listing was touched.
	bool blank = true;
	for (long i = 0; i < n; i++)
		blank = blank && head[i] == 0;
	if (blank)
		return found::unfinished;
	if (static_cast<size_t>(n) < sizeof head)
		return found::foreign;
	if (memcmp(head, spent, sizeof spent) == 0)
		return found::none;
	if (memcmp(head, mark, sizeof mark) != 0)
		return found::foreign;
	if (get64(head + 8) != st.dev || get64(head + 16) != st.ino)
		return found::foreign;
	j->size = get64(head + 24);
	if (jst.size != HEAD + j->size)
		return found::unfinished;
	s.add64(st.dev);
	s.add64(st.ino);
	while (at < j->size) {
		if ((n = sys_pread(fd, buf, CHUNK, static_cast<int64_t>(HEAD + at))) <= 0)
			return found::unfinished;
		s.add(buf, static_cast<size_t>(n));
		at += static_cast<uint64_t>(n);
	}
	s.add64(j->size);
	return s.value() == get64(head + 32) ? found::restored : found::unfinished;
}

// Whether a failed open of a journal's name says there is no file: a
// name too long for its folder (a listing's own name near the limit) can
// be no journal either.
static bool
absent(int e)
{
	return e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG;
}

// Whether any file is there under one of the names.
static bool
anyjournal(const std::vector<std::string> &all)
{
	sys_stat jst;
	int fd;

	for (const std::string &at : all) {
		if ((fd = sys_journal_open(at.c_str(), &jst)) != -1) {
			(void)sys_close(fd);
			return true;
		}
		if (!absent(errno))
			return true;
	}
	return false;
}

static int
recover(const char *path, int fd, const sys_stat &st, int wait, recovery *r);

int
journal_recover(const char *path, int fd, const sys_stat &st, int wait, recovery *r)
{
	// Played back whole, or left for the next run: the events that
	// would end this one wait, as they do for the copy.
	sys_hold_ending();
	int rc = recover(path, fd, st, wait, r);
	sys_release_ending();
	return rc;
}

static int
recover(const char *path, int fd, const sys_stat &st, int wait, recovery *r)
{
	std::vector<std::string> all = names(path, st, false);
	recovery foreign;
	sys_stat jst;
	char *buf;

	*r = recovery();
	if (!st.regular || !anyjournal(all))
		return 0;
	// A run that is copying over the listing holds its lock and its
	// journal until the copy is whole: its journal is not for playing.
	if (sys_lock(fd, wait) != 0)
		return -1;
	if ((buf = static_cast<char *>(malloc(CHUNK))) == nullptr)
		return -1;
	for (const std::string &at : all) {
		journal j{at, -1, 0};
		if ((j.fd = sys_journal_open(at.c_str(), &jst)) == -1) {
			if (!absent(errno) && foreign.what == found::none) {
				foreign.what = found::foreign;
				foreign.name = at;
			}
			continue;
		}
		found what = look(j.fd, jst, st, &j, buf);
		if (what == found::foreign || what == found::none) {
			(void)sys_close(j.fd);
			if (what == found::none)
				(void)sys_remove(at.c_str());
			else if (foreign.what == found::none) {
				foreign.what = found::foreign;
				foreign.name = at;
			}
			continue;
		}
		r->name = at;
		r->what = what;
		if (what == found::restored) {
			r->bytes = j.size;
			if (journal_playback(&j, fd) != 0) {
				r->what = found::stuck;
				r->err = errno;
				(void)sys_close(j.fd);
				free(buf);
				errno = r->err;
				return -1;
			}
		}
		free(buf);
		// Played back, it must not be played again over a later
		// run's listing: gone, or where it cannot go, marked spent.
		(void)journal_end(new journal(j));
		return 0;
	}
	free(buf);
	*r = foreign;
	return 0;
}
