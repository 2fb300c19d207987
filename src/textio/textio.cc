#include "textio/textio.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "textio/bytescan.h"
#include "textio/sysfile.h"

struct tstream {
	int fd;
	bool rd;
	bool unbuf;	// write: empty the buffer at the end of every call
	bool eof;	// read: nothing more will come from the file
	bool err;
	unsigned char *buf;
	unsigned char *raw;	// read: bytes as stored, before the rules
	size_t cap;
	size_t pos;	// read: next byte to deliver
	size_t len;	// read: end of delivered bytes; write: pending bytes
};

static size_t bufsize = 256 * 1024;

void
tbufsize(size_t n)
{
	bufsize = n > 0 ? n : 1;
}

static tstream *
mkstream(int fd, bool rd)
{
	// A write buffer holds at least one line feed and its carriage return.
	size_t cap = rd || bufsize >= 2 ? bufsize : 2;
	tstream *s = static_cast<tstream *>(calloc(1, sizeof *s));
	unsigned char *b = static_cast<unsigned char *>(malloc(cap + SCANSLACK));
	unsigned char *r = rd ? static_cast<unsigned char *>(malloc(cap + SCANSLACK)) : nullptr;

	if (s == nullptr || b == nullptr || (rd && r == nullptr)) {
		free(s);
		free(b);
		free(r);
		sys_close(fd);
		return nullptr;
	}
	s->fd = fd;
	s->rd = rd;
	s->buf = b;
	s->raw = r;
	s->cap = cap;
	return s;
}

tstream *
topen(const char *path, const tstream *avoid)
{
	int fd = sys_openr(path);

	if (fd == -1)
		return nullptr;
	if (!sys_regular(fd) || (avoid != nullptr && sys_same(fd, avoid->fd))) {
		sys_close(fd);
		return nullptr;
	}
	return mkstream(fd, true);
}

tstream *
tcreate(const char *path, const tstream *avoid)
{
	int fd = sys_openw(path);

	if (fd == -1)
		return nullptr;
	if (avoid != nullptr && sys_same(fd, avoid->fd)) {
		sys_close(fd);
		return nullptr;
	}
	// Devices such as /dev/null cannot be truncated and need not be.
	if (sys_regular(fd) && sys_truncate(fd) != 0) {
		sys_close(fd);
		return nullptr;
	}
	return mkstream(fd, false);
}

tstream *
tstdout()
{
	tstream *s = mkstream(sys_stdout(), false);

	if (s != nullptr)
		s->unbuf = sys_isatty(s->fd);
	return s;
}

// Reads the next bytes as stored into raw; their number, 0 at the end.
static size_t
readraw(tstream *s)
{
	long r;

	s->pos = s->len = 0;
	if (s->eof)
		return 0;
	r = sys_read(s->fd, s->raw, s->cap);
	if (r <= 0) {
		s->eof = true;
		s->err = s->err || r < 0;
		return 0;
	}
	return static_cast<size_t>(r);
}

// Turns n bytes in raw into text in buf: a Ctrl-Z ends the text, and
// nothing after it is read; carriage returns are left out.
static size_t
totext(tstream *s, size_t n)
{
	unsigned char *z = static_cast<unsigned char *>(memchr(s->raw, 26, n));

	if (z != nullptr) {
		n = z - s->raw;
		s->eof = true;
	}
	return s->len = dropcr(s->buf, s->raw, n);
}

static size_t
fill(tstream *s)
{
	while (!s->eof)
		if (totext(s, readraw(s)) > 0)
			return s->len;
	return 0;
}

int
tgetc(tstream *s)
{
	if (s->pos == s->len && fill(s) == 0)
		return TEOF;
	return s->buf[s->pos++];
}

size_t
tread(tstream *s, const unsigned char **p)
{
	size_t n;

	if (s->pos == s->len && fill(s) == 0)
		return 0;
	*p = s->buf + s->pos;
	n = s->len - s->pos;
	s->pos = s->len;
	return n;
}

size_t
treadstored(tstream *s, const unsigned char **p, bool *stored, int avoid)
{
	size_t n;

	*stored = false;
	if (s->pos < s->len)
		return tread(s, p);
	while (!s->eof) {
		n = readraw(s);
		if (n > 0 && iscrlf(s->raw, n, static_cast<unsigned char>(avoid))) {
			*stored = true;
			*p = s->raw;
			return n;
		}
		if (totext(s, n) > 0)
			return tread(s, p);
	}
	return 0;
}

void
tunread(tstream *s, size_t n)
{
	s->pos -= n;
}

static void
drain(tstream *s)
{
	if (s->len > 0 && !s->err && sys_write(s->fd, s->buf, s->len) != 0)
		s->err = true;
	s->len = 0;
}

static void
put(tstream *s, const void *v, size_t n)
{
	const unsigned char *p = static_cast<const unsigned char *>(v);
	size_t k;

	while (n > 0 && !s->err) {
		if (s->cap - s->len < 2)
			drain(s);
		// Each byte stores as at most two.
		k = (s->cap - s->len) / 2;
		if (k > n)
			k = n;
		s->len += expandlf(s->buf + s->len, p, k);
		p += k;
		n -= k;
	}
}

void
twrite(tstream *s, const void *p, size_t n)
{
	put(s, p, n);
	if (s->unbuf)
		drain(s);
}

void
twritestored(tstream *s, const unsigned char *p, size_t n)
{
	size_t k;

	// A long run goes straight to the file rather than through the
	// buffer: one more write costs less than copying it.
	if (n >= s->cap / 2 && !s->err) {
		drain(s);
		if (!s->err && sys_write(s->fd, p, n) != 0)
			s->err = true;
		return;
	}
	while (n > 0 && !s->err) {
		if (s->len == s->cap)
			drain(s);
		k = s->cap - s->len < n ? s->cap - s->len : n;
		memcpy(s->buf + s->len, p, k);
		s->len += k;
		p += k;
		n -= k;
	}
	if (s->unbuf)
		drain(s);
}

void
twriteline(tstream *s, const unsigned char *p, size_t n)
{
	if (s->cap - s->len >= n + 2 && !s->err) {
		copyover(s->buf + s->len, p, n);
		s->buf[s->len + n] = '\r';
		s->buf[s->len + n + 1] = '\n';
		s->len += n + 2;
	} else {
		put(s, p, n);
		put(s, "\n", 1);
	}
	if (s->unbuf)
		drain(s);
}

void
tputs(tstream *s, const char *str)
{
	twrite(s, str, strlen(str));
}

int
tputc(int c, tstream *s)
{
	unsigned char b = static_cast<unsigned char>(c);

	twrite(s, &b, 1);
	return s->err ? static_cast<int>(TEOF) : b;
}

void
tprintf(tstream *s, const char *fmt, ...)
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
		put(s, lit, fmt - lit);
		if (*fmt == '\0')
			break;
		fmt++;
		left = *fmt == '-';
		if (left)
			fmt++;
		for (width = 0; *fmt >= '0' && *fmt <= '9'; fmt++)
			width = width * 10 + (*fmt - '0');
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
		if (*fmt != '\0')
			fmt++;
		if (!left)
			for (; width > len; width--)
				put(s, " ", 1);
		put(s, str, len);
		for (; width > len; width--)
			put(s, " ", 1);
	}
	va_end(ap);
	if (s->unbuf)
		drain(s);
}

int
tseek(tstream *s, int64_t off, int whence)
{
	if (!s->rd)
		drain(s);
	else
		s->pos = s->len = 0;
	if (s->err)
		return -1;
	if (sys_seek(s->fd, off, whence) < 0) {
		s->err = true;
		return -1;
	}
	return 0;
}

int
tflush(tstream *s)
{
	if (!s->rd)
		drain(s);
	return s->err ? -1 : 0;
}

bool
terror(const tstream *s)
{
	return s->err;
}

int
tclose(tstream *s)
{
	int r;

	if (!s->rd)
		drain(s);
	r = sys_close(s->fd);
	if (!s->rd && s->err)
		r = -1;
	free(s->buf);
	free(s->raw);
	free(s);
	return r == 0 ? 0 : -1;
}
