#include "stream/writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/term.h"
#include "scan/scan.h"
#include "stream/buffer.h"

struct writer {
	int fd;
	bool unbuf;		// empty the buffer at the end of every call
	bool err;
	int errnum;		// errno of the first failure
	bool known;		// self holds the file written
	sys_stat self;
	unsigned char *buf;
	size_t cap;
	size_t len;		// bytes waiting to be written
};

writer *
wattach(int fd, size_t bufsize)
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
	// A file does not change who it is while it is open: one look, for
	// thousands of listings to be compared with it.
	w->known = sys_statfd(fd, &w->self);
	return w;
}

writer *
wstdout()
{
	int fd = sys_stdout();
	writer *w = fd != -1 ? wattach(fd) : nullptr;

	if (w != nullptr)
		w->unbuf = sys_isatty(w->fd);
	return w;
}

int
wfd(const writer *w)
{
	return w->fd;
}

const sys_stat *
wfile(const writer *w)
{
	return w->known ? &w->self : nullptr;
}

bool
wterminal(const writer *w)
{
	return w->unbuf;
}

// Every call below fails the stream only while it has not failed, so the
// errno kept is the first failure's.
static void
fail(writer *w)
{
	w->err = true;
	w->errnum = errno;
}

static void
drain(writer *w)
{
	if (w->len > 0 && !w->err && sys_write(w->fd, w->buf, w->len) != 0)
		fail(w);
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
		fail(w);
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

static void
putstored(writer *w, const unsigned char *p, size_t n)
{
	size_t k;

	// A long run goes straight to the file rather than through the
	// buffer: one more write costs less than copying it.
	if (n >= w->cap / 2 && !w->err) {
		drain(w);
		if (!w->err && sys_write(w->fd, p, n) != 0)
			fail(w);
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
wrun(writer *w, const textrun &run)
{
	if (run.stored)
		putstored(w, run.p, run.n);
	else
		wwrite(w, run.p, run.n);
}

void
wputf(writer *w, const char *fmt, ...)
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
		fail(w);
		return -1;
	}
	return 0;
}

int
wdrain(writer *w)
{
	drain(w);
	return w->err ? -1 : 0;
}

bool
werror(const writer *w)
{
	return w->err;
}

int
werrno(const writer *w)
{
	return w->errnum;
}

static void
freewriter(writer *w)
{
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

void
wabandon(writer *w)
{
	(void)sys_close(w->fd);
	freewriter(w);
}
