/*
 * Formats a text by measuring, then writing, and expands the two lists into one table, standard
 * output's rows first.
 */
#include "report/messages.h"

#include <cstdarg>
#include <cstdio>

std::string
msgformat(const char *fmt, ...)
{
	va_list ap, again;
	int n;

	va_start(ap, fmt);
	// Measuring uses up ap, so the writing pass needs its own copy.
	va_copy(again, ap);
	n = vsnprintf(nullptr, 0, fmt, ap);
	va_end(ap);
	// A failed measurement (n < 0) gives an empty string.
	std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
	if (n > 0)
		(void)vsnprintf(&s[0], s.size() + 1, fmt, again);
	va_end(again);
	return s;
}

#define QUILLMTX_OUTROW(name, text, conversions) {#name, name, true},
#define QUILLMTX_WHYROW(name, text, conversions) {#name, name, false},
const message messages[] = {
    QUILLMTX_OUTPUT(QUILLMTX_OUTROW)
    QUILLMTX_REASONS(QUILLMTX_WHYROW)
};
#undef QUILLMTX_OUTROW
#undef QUILLMTX_WHYROW
const size_t nmessages = sizeof messages / sizeof messages[0];
