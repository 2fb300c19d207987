// Every text the program shows, in one list: the messages of standard
// output, which scripts parse and which keep their bytes (the misspelt
// "Proccessing" among them), and the reasons and hints of standard
// error. From the list come the texts the program uses, the table a test
// holds against the README's tables and the manual's DIAGNOSTICS (so that
// a new text left out of them fails the suite), and the checks below.
//
// %s stands for a name, %d, %ld or %lld for a number; a reason is either
// one of these texts or the system's words for an errno.
#ifndef QUILLMTX_REPORT_MESSAGES_H
#define QUILLMTX_REPORT_MESSAGES_H

#include <cstddef>
#include <string>

// X(name, text, conversions): the conversions a text has, which the
// callers fill (wputf for standard output, msgformat for the rest); a
// text without any is used as it stands, where a % would show as it is.

// Standard output: wputf's conversions only, one line each.
#define QUILLMTX_OUTPUT(X) \
	X(MSG_PROCESSING, "Proccessing:  %s\n", 1) \
	X(MSG_OPENING, "Error opening %s\n", 1) \
	X(MSG_READING, "Error reading %s\n", 1) \
	X(MSG_WRITING, "Error writing %s\n", 1)

// Standard error: part of a line each, which the report ends.
#define QUILLMTX_REASONS(X) \
	/* Reasons where the system gave none, or a word on top of its own. */ \
	X(WHY_DIR, "is a directory", 0) \
	X(WHY_NOTREGULAR, "is not a regular file", 0) \
	X(WHY_ISOUTPUT, "is the combined listing", 0) \
	X(WHY_ISCONFIG, "is the configuration", 0) \
	X(WHY_EMPTY, "empty value line", 0) \
	X(WHY_EMPTYOUTPUT, "empty value line, taken as the combined listing's name", 0) \
	X(WHY_STDOUTCLOSED, "would take the place of standard output, which was closed", 0) \
	X(WHY_STDOUTTOO, "is standard output too, and would be written in place", 0) \
	X(WHY_ALSOLISTING, "also named as a listing in %s:%ld; left as it was", 2) \
	X(WHY_BUSY, "locked by another program (another run, or a reader); tried for %d s", 1) \
	X(WHY_INUSE, "open in another program (a door or viewer)", 0) \
	X(WHY_NOCONSOLE, "the console, and this run has none (a scheduled task has none): name a file instead", 0) \
	X(WHY_STDOUTHELD, "is standard output too, which the shell's > holds open: on Windows it cannot be replaced; send standard output to another file", 0) \
	X(WHY_NOFOLDER, "the folder %s does not exist", 1) \
	X(WHY_INCWD, " in the current directory", 0) \
	X(WHY_INCWDNAMED, " in the current directory, %s", 1) \
	X(WHY_CFGCASE, "; %s is there, but names are case-sensitive", 1) \
	X(WHY_OTHERCASE, "%s is there, but names are case-sensitive", 1) \
	X(WHY_READINGS, "no file has this name read as UTF-8, nor read in the ANSI code page", 0) \
	/* What looks wrong with a name, after the reason, in brackets. */ \
	X(ODD_LEADSPACE, "begins with a space", 0) \
	X(ODD_LEADTAB, "begins with a tab", 0) \
	X(ODD_TRAILSPACE, "ends with a space", 0) \
	X(ODD_TRAILTAB, "ends with a tab", 0) \
	X(ODD_WINPATH, "a Windows path? Here folders are separated by /, and there are no drive letters", 0) \
	X(ODD_TITLELIKE, "blanks and no extension, as a title has: are the first two value lines swapped?", 0) \
	/* Hints: the run goes on as it would without them. */ \
	X(HINT_EMPTYTITLE, "empty value line, taken as the title", 0) \
	X(HINT_TITLEFILE, "taken as the title, but names a file: is the title line missing?", 0) \
	X(HINT_COMMENTFILE, \
	    "taken as a comment, since it begins with /, but names a file: " \
	    "write the path relative to the current directory", 0) \
	X(HINT_COMMENTPATH, \
	    "taken as a comment, since it begins with /, but looks like an absolute path: " \
	    "a listing's path is written relative to the current directory", 0) \
	X(HINT_NEWFILE, "made as a new file (%s)", 1) \
	X(HINT_OLDFILE, "written under this name (%s): is the blank a slip?", 1) \
	X(HINT_HASHCOMMENT, "# is no comment here; lines beginning with / are", 0) \
	X(HINT_BANNERONLY, "the combined listing holds the banner alone", 0) \
	X(HINT_TWICE, "already merged at line %ld: its files count twice", 1) \
	X(HINT_CP437, \
	    "the banner is code page 437: the title's letters beyond ASCII show as other glyphs; " \
	    "write the title in ASCII or in code page 437", 0) \
	X(HINT_BOM, \
	    "begins with a UTF-8 byte-order mark, taken as no part of the line: " \
	    "save the configuration as UTF-8 without a BOM, or as ANSI", 0) \
	X(HINT_TWOCOPIES, \
	    "replacing it needs room for two copies at once: yesterday's listing (%lld bytes) " \
	    "stays until today's is whole", 1) \
	X(HINT_FREE, "; %lld bytes were free when the run began", 1) \
	X(HINT_FREEIN, "; %lld bytes were free in %s when the run began", 2) \
	X(HINT_INPLACE, "%s: written in place", 1) \
	/* Where no new file could be made: WHY_NONEW with one PLACE_ for \
	   each folder tried, in turn, the last after PLACE_OR. */ \
	X(WHY_NONEW, "no new file could be made %s", 1) \
	X(PLACE_BESIDE, "beside it (%s)", 1) \
	X(PLACE_IN, "in %s (%s)", 2) \
	X(PLACE_OR, " or ", 0) \
	/* A configuration in a form the run cannot read as lines. */ \
	X(WHY_UTF16, "saved as UTF-16 (\"Unicode\"): save it as UTF-8 or ANSI", 0) \
	X(WHY_CRLINES, \
	    "its lines end in a carriage return alone (an old Mac editor's): " \
	    "save it with Windows (CR LF) or Unix (LF) line ends", 0) \
	/* The journal of a copy over an old listing, found by the next run \
	   or kept after a failure. */ \
	X(JNL_RESTORED, \
	    "yesterday's listing (%lld bytes) put back from %s, which a run left that ended " \
	    "while it copied today's over it", 2) \
	X(JNL_UNFINISHED, "removed %s, a journal left unfinished by a run that ended before the listing changed", 1) \
	X(JNL_FOREIGN, "%s is there, but is not this listing's journal, or not the run's own: left alone", 1) \
	X(JNL_STUCK, \
	    "%s keeps yesterday's listing, which could not be put back (%s): " \
	    "the listing was left as it is, and the next run tries again", 2) \
	X(JNL_KEPT, "yesterday's listing could not be put back (%s): %s keeps it, and the next run puts it back", 2)

// The conversions of `s`, counted; -1 at one that its writer does not take:
// wputf's (%s, %c, a width, %%) for standard output (`output`), else
// those the reasons use (%s, %d, %ld, %lld, %%).
constexpr int
msgconversions(const char *s, bool output)
{
	int n = 0;

	for (; *s != '\0'; s++) {
		if (*s != '%')
			continue;
		if (*++s == '%')
			continue;
		if (output) {
			if (*s == '-')
				s++;
			while (*s >= '0' && *s <= '9')
				s++;
			if (*s != 's' && *s != 'c')
				return -1;
		} else {
			for (int l = 0; l < 2 && *s == 'l'; l++)
				s++;
			if (*s != 's' && *s != 'd')
				return -1;
		}
		n++;
	}
	return n;
}

// Whether `s` ends in a line feed.
constexpr bool
msgline(const char *s)
{
	const char *end = s;

	while (*end != '\0')
		end++;
	return end != s && end[-1] == '\n';
}

// Each text as a constant of its name, held to its conversions and to
// its stream's lines when the program is built: a message that would
// make wputf abort, a reason with a stray %, a line end in the wrong
// place fails the build. What the callers give each conversion is held
// to it by the compiler too (msgformat, wputf).
#define QUILLMTX_OUTTEXT(name, text, conversions) \
	inline constexpr char name[] = text; \
	static_assert(msgconversions(name, true) == (conversions), #name ": not the conversions wputf takes"); \
	static_assert(msgline(name), #name ": a message is a line");
#define QUILLMTX_WHYTEXT(name, text, conversions) \
	inline constexpr char name[] = text; \
	static_assert(msgconversions(name, false) == (conversions), #name ": not the conversions it is given"); \
	static_assert(!msgline(name), #name ": the report ends the line");
QUILLMTX_OUTPUT(QUILLMTX_OUTTEXT)
QUILLMTX_REASONS(QUILLMTX_WHYTEXT)
#undef QUILLMTX_OUTTEXT
#undef QUILLMTX_WHYTEXT

// A text of the list with its conversions filled in, as snprintf fills
// them; the compiler holds the arguments to the text.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string msgformat(const char *fmt, ...);

// Each text of the list with its name, in the list's order, for the test
// that holds them against the docs.
struct message {
	const char *name;
	const char *text;
	bool output;	// a message of standard output
};
extern const message messages[];
extern const size_t nmessages;

#endif
