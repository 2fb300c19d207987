// The writer's printf subset, over wwrite: the writer itself knows
// nothing of formats.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "stream/writer.h"

// Formatted text gathers here and goes to the writer in one call as far
// as it fits, so that a writer without a buffer (a terminal) gets a line
// in one write, as with printf.
struct gather {
	writer *w;
	size_t n;
	char buf[256];
};

static void
flush(gather &g)
{
	wwrite(g.w, g.buf, g.n);
	g.n = 0;
}

static void
add(gather &g, const char *p, size_t n)
{
	size_t k;

	while (n > 0) {
		if (g.n == sizeof g.buf)
			flush(g);
		k = sizeof g.buf - g.n < n ? sizeof g.buf - g.n : n;
		memcpy(g.buf + g.n, p, k);
		g.n += k;
		p += k;
		n -= k;
	}
}

void
wputf(writer *w, const char *fmt, ...)
{
	va_list ap;
	const char *lit, *str;
	unsigned char ch;
	bool left;
	size_t width, len;
	gather g;

	g.w = w;
	g.n = 0;
	va_start(ap, fmt);
	while (*fmt != '\0') {
		for (lit = fmt; *fmt != '\0' && *fmt != '%'; fmt++)
			;
		add(g, lit, static_cast<size_t>(fmt - lit));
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
				add(g, " ", 1);
		add(g, str, len);
		for (; width > len; width--)
			add(g, " ", 1);
	}
	va_end(ap);
	flush(g);
}
