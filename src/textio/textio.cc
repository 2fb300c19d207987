#include "textio/textio.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "textio/sysfile.h"

struct tstream {
	int fd;
	bool rd;
	bool unbuf;	// write: empty the buffer at the end of every call
	bool eof;	// read: nothing more will come from the file
	bool err;
	unsigned char *buf;
	size_t cap;
	size_t pos;	// read: next byte to deliver
	size_t len;	// read: end of delivered bytes; write: pending bytes
};

static size_t bufsize = 64 * 1024;

void
tbufsize(size_t n)
{
	bufsize = n > 0 ? n : 1;
}

static tstream *
mkstream(int fd, bool rd)
{
	tstream *s = static_cast<tstream *>(calloc(1, sizeof *s));
	unsigned char *b = static_cast<unsigned char *>(malloc(bufsize));

	if (s == nullptr || b == nullptr) {
		free(s);
		free(b);
		sys_close(fd);
		return nullptr;
	}
	s->fd = fd;
	s->rd = rd;
	s->buf = b;
	s->cap = bufsize;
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
	tstream *s = mkstream(1, false);

	if (s != nullptr)
		s->unbuf = sys_isatty(1);
	return s;
}

// Removes the carriage returns from b[0..n) in place; returns the new
// length.
static size_t
dropcr(unsigned char *b, size_t n)
{
	unsigned char *cr = static_cast<unsigned char *>(memchr(b, '\r', n));
	unsigned char *end = b + n, *dst, *src, *next;

	if (cr == nullptr)
		return n;
	dst = cr;
	for (src = cr + 1; src < end; src = next + 1) {
		next = static_cast<unsigned char *>(memchr(src, '\r', end - src));
		if (next == nullptr)
			next = end;
		memmove(dst, src, next - src);
		dst += next - src;
	}
	return dst - b;
}

static size_t
fill(tstream *s)
{
	long r;
	size_t n;
	unsigned char *z;

	s->pos = s->len = 0;
	while (!s->eof) {
		r = sys_read(s->fd, s->buf, s->cap);
		if (r <= 0) {
			s->eof = true;
			s->err = s->err || r < 0;
			return 0;
		}
		n = static_cast<size_t>(r);
		// Ctrl-Z ends the text; nothing after it is read.
		if ((z = static_cast<unsigned char *>(memchr(s->buf, 26, n))) != nullptr) {
			n = z - s->buf;
			s->eof = true;
		}
		if ((n = dropcr(s->buf, n)) > 0) {
			s->len = n;
			return n;
		}
	}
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

// Stores bytes as they are, without line-end translation.
static void
putraw(tstream *s, const unsigned char *p, size_t n)
{
	size_t k;

	if (s->err)
		return;
	// A run longer than the buffer goes straight to the file.
	if (s->len == 0 && n >= s->cap) {
		if (sys_write(s->fd, p, n) != 0)
			s->err = true;
		return;
	}
	while (n > 0) {
		if (s->len == s->cap)
			drain(s);
		k = s->cap - s->len;
		if (k > n)
			k = n;
		memcpy(s->buf + s->len, p, k);
		s->len += k;
		p += k;
		n -= k;
	}
}

static void
put(tstream *s, const void *v, size_t n)
{
	static const unsigned char crlf[2] = {'\r', '\n'};
	const unsigned char *p = static_cast<const unsigned char *>(v);
	const unsigned char *lf;

	while (n > 0 && !s->err) {
		lf = static_cast<const unsigned char *>(memchr(p, '\n', n));
		if (lf == nullptr) {
			putraw(s, p, n);
			return;
		}
		putraw(s, p, lf - p);
		putraw(s, crlf, 2);
		n -= lf - p + 1;
		p = lf + 1;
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
	free(s);
	return r == 0 ? 0 : -1;
}
