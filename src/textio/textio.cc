#include "textio/textio.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "textio/bytescan.h"
#include "textio/sysfile.h"

struct reader {
	int fd;
	bool eof;		// nothing more will come from the file
	bool err;
	unsigned char *raw;	// bytes as stored, before the rules
	unsigned char *text;	// the text made of them, where it differs
	const unsigned char *out;	// the text: raw or text
	size_t cap;
	size_t pos;		// next byte of text to deliver
	size_t len;		// end of the text
	size_t rawpos;		// raw bytes from here to rawlen are still to
	size_t rawlen;		// be made text or delivered as stored
	sys_stat st;		// the file, as it was opened
};

struct writer {
	int fd;
	bool unbuf;		// empty the buffer at the end of every call
	bool err;
	unsigned char *buf;
	size_t cap;
	size_t len;		// bytes waiting to be written
	char *target;		// the file a new one replaces at wcommit; null
				// when the file is written in place
	bool had;		// the target existed, as `old`
	sys_stat old;
	mutable int known;	// self holds the file written (1), cannot be
	mutable sys_stat self;	// looked at (-1), not looked at yet (0)
};

static bool
same(const sys_stat &a, const sys_stat &b)
{
	return a.dev == b.dev && a.ino == b.ino;
}

static bool
samefd(int fd1, int fd2)
{
	sys_stat a, b;

	return sys_statfd(fd1, &a) && sys_statfd(fd2, &b) && same(a, b);
}

// The scans copy and compare in blocks, so every buffer has room past its
// end for them.
static_assert(READSLACK <= SCANSLACK, "the scans need the slack the readers promise");

// Buffers start on a page: reads into them and writes from them run at
// the speed of the system's page copies.
constexpr std::align_val_t PAGE{4096};

static unsigned char *
bufalloc(size_t cap)
{
	return static_cast<unsigned char *>(::operator new[](cap + SCANSLACK, PAGE, std::nothrow));
}

static void
buffree(unsigned char *b)
{
	::operator delete[](b, PAGE);
}

// The buffers of the last reader closed, kept for the next one: listings
// are read one after another, often thousands of small ones, and each
// would otherwise cost two large allocations and the page faults of
// fresh memory.
static unsigned char *spareraw, *sparetext;
static size_t sparecap;

reader *
ropen(const char *path, size_t bufsize)
{
	sys_stat st;
	int fd = sys_openr(path, &st);
	reader *r;

	if (fd == -1)
		return nullptr;
	if (!st.regular || (r = static_cast<reader *>(calloc(1, sizeof *r))) == nullptr) {
		(void)sys_close(fd);
		return nullptr;
	}
	r->fd = fd;
	r->st = st;
	r->cap = bufsize > 0 ? bufsize : 1;
	if (spareraw != nullptr && sparecap == r->cap) {
		r->raw = spareraw;
		r->text = sparetext;
		spareraw = sparetext = nullptr;
	} else if ((r->raw = bufalloc(r->cap)) == nullptr || (r->text = bufalloc(r->cap)) == nullptr) {
		buffree(r->raw);
		free(r);
		(void)sys_close(fd);
		return nullptr;
	}
	r->out = r->text;
	return r;
}

// Reads the next bytes as stored into raw; their number, 0 at the end.
static size_t
readraw(reader *r)
{
	long n;

	r->pos = r->len = r->rawpos = r->rawlen = 0;
	if (r->eof)
		return 0;
	n = sys_read(r->fd, r->raw, r->cap);
	if (n <= 0) {
		r->eof = true;
		r->err = r->err || n < 0;
		return 0;
	}
	return r->rawlen = static_cast<size_t>(n);
}

// Turns the n raw bytes from rawpos on into text: a Ctrl-Z ends the text,
// and nothing after it is read; carriage returns are left out. Text
// without one is the raw bytes themselves, with nothing copied.
static size_t
totext(reader *r, size_t n)
{
	const unsigned char *src = r->raw + r->rawpos;
	const unsigned char *z = static_cast<const unsigned char *>(memchr(src, 26, n));

	r->rawpos += n;
	r->pos = 0;
	if (z != nullptr) {
		n = static_cast<size_t>(z - src);
		r->eof = true;
		r->rawpos = r->rawlen;
	}
	if (memchr(src, '\r', n) == nullptr) {
		r->out = src;
		return r->len = n;
	}
	r->out = r->text;
	return r->len = dropcr(r->text, src, n);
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

// Stored text is delivered as it stands, up to the line that breaks the
// rule; that line alone is made text, and the rule is looked for again
// after it. A stray carriage return now and then in a listing of CR LF
// lines so costs the one line it stands in, not the whole run.
size_t
rreadstored(reader *r, const unsigned char **p, bool *stored)
{
	const unsigned char *q, *lf;
	size_t n, bad, ls;

	*stored = false;
	if (r->pos < r->len)
		return rread(r, p);
	for (;;) {
		if (r->rawpos == r->rawlen && readraw(r) == 0)
			return 0;
		q = r->raw + r->rawpos;
		n = r->rawlen - r->rawpos;
		bad = crlfbad(q, n);
		// Else the stored text ends with the last line feed before
		// the fault.
		ls = bad == n ? n : linestart(q, bad);
		if (ls > 0) {
			n = ls;
			r->rawpos += n;
			*stored = true;
			*p = q;
			return n;
		}
		// The line from q breaks the rule. When the next does too, the
		// text is not CR LF text (LF text, say), and the rest of the
		// run goes as text in one piece.
		lf = static_cast<const unsigned char *>(memchr(q + bad, '\n', n - bad));
		ls = lf != nullptr ? static_cast<size_t>(lf - q) + 1 : n;
		if (ls < n && (lf = static_cast<const unsigned char *>(memchr(q + ls, '\n', n - ls))) != nullptr &&
		    !iscrlf(q + ls, static_cast<size_t>(lf - q) + 1 - ls))
			ls = n;
		if (totext(r, ls) > 0)
			return rread(r, p);
	}
}

void
runread(reader *r, size_t n)
{
	r->pos -= n;
}

bool
rerror(const reader *r)
{
	return r->err;
}

int
rclose(reader *r)
{
	int rc = sys_close(r->fd);

	if (spareraw == nullptr) {
		spareraw = r->raw;
		sparetext = r->text;
		sparecap = r->cap;
	} else {
		buffree(r->raw);
		buffree(r->text);
	}
	free(r);
	return rc == 0 ? 0 : -1;
}

static writer *
mkwriter(int fd, size_t bufsize)
{
	writer *w = static_cast<writer *>(calloc(1, sizeof *w));

	// The buffer holds at least one line feed and its carriage return.
	if (w != nullptr) {
		w->cap = bufsize >= 2 ? bufsize : 2;
		w->buf = bufalloc(w->cap);
	}
	if (w == nullptr || w->buf == nullptr) {
		free(w);
		(void)sys_close(fd);
		return nullptr;
	}
	w->fd = fd;
	return w;
}

// Opens `path` to write it in place, as wcreate does; null, with nothing
// truncated, when it is the file `keep` reads or a regular file that
// `con` writes too.
static writer *
inplace(const char *path, const reader *keep, const writer *con, size_t bufsize)
{
	int fd = sys_openw(path);
	sys_stat st;

	if (fd == -1)
		return nullptr;
	if (!sys_statfd(fd, &st) || (keep != nullptr && samefd(fd, keep->fd)) ||
	    (con != nullptr && st.regular && samefd(fd, con->fd))) {
		(void)sys_close(fd);
		return nullptr;
	}
	// Devices such as /dev/null cannot be truncated and need not be.
	if (st.regular && sys_truncate(fd) != 0) {
		(void)sys_close(fd);
		return nullptr;
	}
	return mkwriter(fd, bufsize);
}

writer *
wcreate(const char *path, const reader *keep, size_t bufsize)
{
	return inplace(path, keep, nullptr, bufsize);
}

writer *
wreplace(const char *path, const reader *keep, const writer *con, size_t bufsize)
{
	char *target = sys_target(path);
	sys_stat old, k;
	bool had;
	writer *w;
	int fd;

	if (target == nullptr)
		return nullptr;
	had = sys_statpath(target, &old);
	if (had && keep != nullptr && sys_statfd(keep->fd, &k) && same(old, k)) {
		free(target);
		return nullptr;
	}
	// A file the run may not write stays as it is, as when it was
	// written in place: a rename could replace it all the same, where
	// the directory lets the run create files.
	if (had && !sys_writable(target)) {
		free(target);
		return nullptr;
	}
	// A rename would cut a file from its other names, and cannot put a
	// device or a FIFO in place: those are written where they are.
	if (!had || (old.regular && old.nlink == 1)) {
		if ((fd = sys_newfile(target)) != -1) {
			// Standard output closed when the program started: the
			// new file took its descriptor, and the messages would
			// land in the listing.
			if (con != nullptr && fd == con->fd) {
				(void)sys_close(fd);
				(void)sys_dropnew();
				free(target);
				return nullptr;
			}
			if ((w = mkwriter(fd, bufsize)) == nullptr) {
				(void)sys_dropnew();
				free(target);
				return nullptr;
			}
			w->target = target;
			w->had = had;
			w->old = old;
			return w;
		}
		// Only a directory the run may not write (or a name with no
		// room for the new file's suffix) sends the output to be
		// written in place, as it always was. A full disk or any
		// other failure would make the same writes fail there, after
		// the old listing was truncated.
		if (errno != EACCES && errno != EPERM && errno != ENAMETOOLONG) {
			free(target);
			return nullptr;
		}
	}
	free(target);
	return inplace(path, keep, con, bufsize);
}

writer *
wstdout()
{
	int fd = sys_stdout();
	writer *w = fd != -1 ? mkwriter(fd, BUFSIZE) : nullptr;

	if (w != nullptr)
		w->unbuf = sys_isatty(w->fd);
	return w;
}

// Neither file changes who it is while it is open, so each is looked at
// once: the reader when it was opened, the writer at the first listing.
// That leaves one stat for each of thousands of small listings.
bool
samefile(const reader *r, const writer *w)
{
	if (w->known == 0)
		w->known = sys_statfd(w->fd, &w->self) ? 1 : -1;
	return (w->known == 1 && same(r->st, w->self)) || (w->had && same(r->st, w->old));
}

static void
drain(writer *w)
{
	if (w->len > 0 && !w->err && sys_write(w->fd, w->buf, w->len) != 0)
		w->err = true;
	w->len = 0;
}

// Makes room in a full buffer. Only whole pages are written, the rest
// moved to the front, so that every write of a long run starts on a page
// and is a number of pages long.
static void
spill(writer *w)
{
	const size_t page = static_cast<size_t>(PAGE);
	size_t k = w->len & ~(page - 1);

	if (k == 0 || k == w->len) {
		drain(w);
		return;
	}
	if (!w->err && sys_write(w->fd, w->buf, k) != 0)
		w->err = true;
	memmove(w->buf, w->buf + k, w->len - k);
	w->len -= k;
}

static void
put(writer *w, const void *v, size_t n)
{
	const unsigned char *p = static_cast<const unsigned char *>(v);
	size_t k;

	while (n > 0 && !w->err) {
		if (w->cap - w->len < 2)
			spill(w);
		// Each byte stores as at most two.
		k = (w->cap - w->len) / 2;
		if (k > n)
			k = n;
		w->len += expandlf(w->buf + w->len, p, k);
		p += k;
		n -= k;
	}
}

void
wwrite(writer *w, const void *p, size_t n)
{
	put(w, p, n);
	if (w->unbuf)
		drain(w);
}

void
wputs(writer *w, const char *str)
{
	wwrite(w, str, strlen(str));
}

void
wputc(writer *w, int c)
{
	unsigned char b = static_cast<unsigned char>(c);

	wwrite(w, &b, 1);
}

void
wstored(writer *w, const unsigned char *p, size_t n)
{
	size_t k;

	// A long run goes straight to the file rather than through the
	// buffer: one more write costs less than copying it.
	if (n >= w->cap / 2 && !w->err) {
		drain(w);
		if (!w->err && sys_write(w->fd, p, n) != 0)
			w->err = true;
		return;
	}
	while (n > 0 && !w->err) {
		if (w->len == w->cap)
			spill(w);
		k = w->cap - w->len < n ? w->cap - w->len : n;
		memcpy(w->buf + w->len, p, k);
		w->len += k;
		p += k;
		n -= k;
	}
	if (w->unbuf)
		drain(w);
}

void
wprintf(writer *w, const char *fmt, ...)
{
	va_list ap;
	const char *lit, *str;
	unsigned char ch;
	bool left;
	size_t width, len;

	va_start(ap, fmt);
	while (*fmt != '\0') {
		for (lit = fmt; *fmt != '\0' && *fmt != '%'; fmt++)
			;
		put(w, lit, static_cast<size_t>(fmt - lit));
		if (*fmt == '\0')
			break;
		fmt++;
		left = *fmt == '-';
		if (left)
			fmt++;
		for (width = 0; *fmt >= '0' && *fmt <= '9'; fmt++)
			width = width * 10 + static_cast<size_t>(*fmt - '0');
		switch (*fmt) {
		case 'c':
			ch = static_cast<unsigned char>(va_arg(ap, int));
			str = reinterpret_cast<const char *>(&ch);
			len = 1;
			break;
		case 's':
			str = va_arg(ap, const char *);
			len = strlen(str);
			break;
		case '%':
			str = "%";
			len = 1;
			break;
		default:	// unknown conversions are a fault of the caller
			va_end(ap);
			abort();
		}
		fmt++;
		if (!left)
			for (; width > len; width--)
				put(w, " ", 1);
		put(w, str, len);
		for (; width > len; width--)
			put(w, " ", 1);
	}
	va_end(ap);
	if (w->unbuf)
		drain(w);
}

int
wseek(writer *w, int64_t off, int whence)
{
	drain(w);
	if (w->err)
		return -1;
	if (sys_seek(w->fd, off, whence) < 0) {
		w->err = true;
		return -1;
	}
	return 0;
}

int
wflush(writer *w)
{
	drain(w);
	return w->err ? -1 : 0;
}

bool
werror(const writer *w)
{
	return w->err;
}

static void
freewriter(writer *w)
{
	free(w->target);
	buffree(w->buf);
	free(w);
}

int
wclose(writer *w)
{
	int rc;

	drain(w);
	rc = sys_close(w->fd);
	if (w->err)
		rc = -1;
	freewriter(w);
	return rc == 0 ? 0 : -1;
}

int
wcommit(writer *w)
{
	bool ok;

	if (w->target == nullptr)
		return wclose(w);
	drain(w);
	ok = !w->err && sys_setmeta(w->fd, w->had ? &w->old : nullptr) == 0;
	ok = sys_close(w->fd) == 0 && ok;
	ok = ok && sys_putinplace(w->target) == 0;
	if (!ok)
		(void)sys_dropnew();
	freewriter(w);
	return ok ? 0 : -1;
}

void
wdiscard(writer *w)
{
	if (w->target == nullptr) {
		(void)wclose(w);
		return;
	}
	(void)sys_close(w->fd);
	(void)sys_dropnew();
	freewriter(w);
}
