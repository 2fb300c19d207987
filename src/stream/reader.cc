#include "stream/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "scan/scan.h"
#include "stream/buffer.h"

struct reader {
	int fd;			// -1 while closed
	bool eof;		// nothing more will come from the file
	bool err;
	int errnum;		// errno of the read that failed
	unsigned char *raw;	// bytes as stored, before the rules
	unsigned char *text;	// the text made of them, where it differs
	const unsigned char *out;	// the text: raw or text
	size_t cap;
	size_t pos;		// next byte of text to deliver
	size_t len;		// end of the text
	size_t rawpos;		// raw bytes from here to rawlen are still to
	size_t rawlen;		// be made text or delivered as stored
	uint64_t got;		// bytes read from the file so far
	uint64_t crs;		// carriage returns left out of the text so far
	sys_stat st;		// the file, as it was opened
};

static_assert(READSLACK <= SCANSLACK, "the scans need the slack the readers promise");

reader *
rnew(size_t bufsize)
{
	reader *r = static_cast<reader *>(calloc(1, sizeof *r));

	if (r == nullptr)
		return nullptr;
	r->fd = -1;
	r->cap = bufsize > 0 ? bufsize : 1;
	if ((r->raw = bufalloc(r->cap)) == nullptr || (r->text = bufalloc(r->cap)) == nullptr) {
		buffree(r->raw);
		free(r);
		return nullptr;
	}
	return r;
}

// Forgets all that was read of the file and counted: the stream stands
// at its first byte, as when it was opened. Kept in one place for both,
// since a second reading that kept the first one's count would take its
// first short read for the end (the file's size already reached).
static void
restart(reader *r)
{
	r->eof = r->err = false;
	r->errnum = 0;
	r->got = r->crs = 0;
	r->pos = r->len = r->rawpos = r->rawlen = 0;
	r->out = r->text;
}

bool
ropen(reader *r, const char *path)
{
	sys_stat st;
	int fd = sys_openr(path, &st);

	if (fd == -1)
		return false;
	if (!st.regular) {
		(void)sys_close(fd);
		return false;
	}
	r->fd = fd;
	r->st = st;
	restart(r);
	return true;
}

const sys_stat &
rfile(const reader *r)
{
	return r->st;
}

// Reads up to room bytes of the file into d; their number, 0 at the end.
// A read that comes short once the file's size as opened is reached is
// its end, which saves the read that would only say so; a short read
// before that (a signal, a file system that reads in pieces) is not, nor
// one of a file that says it is empty (the system's own files in /proc
// have text all the same).
static size_t
readinto(reader *r, unsigned char *d, size_t room)
{
	long n;

	if (r->eof)
		return 0;
	n = sys_read(r->fd, d, room);
	if (n <= 0) {
		r->eof = true;
		if (n < 0 && !r->err)
			r->errnum = errno;
		r->err = r->err || n < 0;
		return 0;
	}
	r->got += static_cast<uint64_t>(n);
	if (static_cast<size_t>(n) < room && r->st.size > 0 && r->got >= r->st.size)
		r->eof = true;
	return static_cast<size_t>(n);
}

// Reads the next bytes as stored into raw; their number, 0 at the end.
static size_t
readraw(reader *r)
{
	r->pos = r->len = r->rawpos = r->rawlen = 0;
	return r->rawlen = readinto(r, r->raw, r->cap);
}

bool
rcaughtup(const reader *r)
{
	return r->fd != -1 && !r->eof && r->pos == r->len && r->rawpos == r->rawlen;
}

size_t
rreadstored(reader *r, unsigned char *d, size_t room)
{
	return readinto(r, d, room < r->cap ? room : r->cap);
}

// Text between carriage returns at least this long is delivered where it
// was read, not copied.
enum { PASSON = 4096 };

// Turns raw bytes from rawpos on, n at most, into text: a Ctrl-Z ends the
// text, and nothing after it is read; carriage returns are left out.
// Text without one is the raw bytes themselves, with nothing copied; so
// is a long stretch before one, the carriage return left for the next
// call, so that one stray carriage return in LF text costs a copy of the
// short pieces around it, not of the whole run. The bytes made text, 0
// only at a Ctrl-Z.
static size_t
totext(reader *r, size_t n)
{
	const unsigned char *src = r->raw + r->rawpos;
	const unsigned char *z = static_cast<const unsigned char *>(memchr(src, 26, n));
	const unsigned char *cr, *next;
	size_t end = z != nullptr ? static_cast<size_t>(z - src) : n, k;

	r->pos = 0;
	cr = static_cast<const unsigned char *>(memchr(src, '\r', end));
	if (cr == nullptr || cr - src >= PASSON) {
		k = cr != nullptr ? static_cast<size_t>(cr - src) : end;
		r->rawpos += k;
		if (cr == nullptr && z != nullptr) {
			r->eof = true;
			r->rawpos = r->rawlen;
		}
		r->out = src;
		return r->len = k;
	}
	// Copied up to the carriage return after which a long stretch
	// without one begins, or to the end.
	k = end;
	while ((next = static_cast<const unsigned char *>(memchr(cr + 1, '\r', static_cast<size_t>(src + end - cr - 1)))) != nullptr) {
		if (next - cr > PASSON) {
			k = static_cast<size_t>(cr - src) + 1;
			break;
		}
		cr = next;
	}
	if (k == end && src + end - cr > PASSON)
		k = static_cast<size_t>(cr - src) + 1;
	r->rawpos += k;
	if (k == end && z != nullptr) {
		r->eof = true;
		r->rawpos = r->rawlen;
	}
	r->out = r->text;
	r->len = dropcr(r->text, src, k);
	r->crs += k - r->len;
	return r->len;
}

size_t
rread(reader *r, const unsigned char **p)
{
	size_t n;

	while (r->pos == r->len) {
		if (r->rawpos < r->rawlen)
			(void)totext(r, r->rawlen - r->rawpos);
		else if (r->eof)
			return 0;
		else
			(void)readraw(r);
	}
	*p = r->out + r->pos;
	n = r->len - r->pos;
	r->pos = r->len;
	return n;
}

void
rputback(reader *r, size_t n)
{
	r->pos -= n;
}

uint64_t
rcrs(const reader *r)
{
	return r->crs;
}

bool
rerror(const reader *r)
{
	return r->err;
}

int
rerrno(const reader *r)
{
	return r->errnum;
}

int
rclose(reader *r)
{
	int rc = r->fd != -1 ? sys_close(r->fd) : 0;

	r->fd = -1;
	return rc == 0 ? 0 : -1;
}

void
rfree(reader *r)
{
	if (r == nullptr)
		return;
	buffree(r->raw);
	buffree(r->text);
	free(r);
}

bool
rrewind(reader *r)
{
	if (sys_seek(r->fd, 0, SEEK_SET) != 0)
		return false;
	restart(r);
	return true;
}
