// Every text the program shows, in one place: the messages of standard
// output, which scripts parse and which keep their bytes (the misspelt
// "Proccessing" among them), and the reasons and hints of standard
// error. A test holds each against the README's tables and the manual's
// DIAGNOSTICS, so that a new text is documented or the build fails.
//
// %s stands for a name, %ld for a line number or a count; a reason is
// either one of these or the system's words for an errno.
#ifndef QUILLMTX_REPORT_MESSAGES_H
#define QUILLMTX_REPORT_MESSAGES_H

#include <cstdio>
#include <string>

// Standard output.
#define MSG_PROCESSING "Proccessing:  %s\n"
#define MSG_OPENING "Error opening %s\n"
#define MSG_READING "Error reading %s\n"
#define MSG_WRITING "Error writing %s\n"

// Reasons where the system gave none, or a word on top of its own.
#define WHY_DIR "is a directory"
#define WHY_NOTREGULAR "is not a regular file"
#define WHY_ISOUTPUT "is the combined listing"
#define WHY_ISCONFIG "is the configuration"
#define WHY_EMPTY "empty value line"
#define WHY_EMPTYOUTPUT "empty value line, taken as the combined listing's name"
#define WHY_STDOUTCLOSED "would take the place of standard output, which was closed"
#define WHY_STDOUTTOO "is standard output too, and would be written in place"
#define WHY_ALSOLISTING "also named as a listing in %s:%ld; left as it was"
#define WHY_BUSY "another run is writing it"
#define WHY_INUSE "open in another program (a door or viewer)"
#define WHY_NOFOLDER "the folder %s does not exist"
#define WHY_INCWD " in the current directory"
#define WHY_INCWDNAMED " in the current directory, %s"
#define WHY_CFGCASE "; %s is there, but names are case-sensitive"
#define WHY_OTHERCASE "%s is there, but names are case-sensitive"

// What looks wrong with a name, after the reason, in brackets.
#define ODD_LEADSPACE "begins with a space"
#define ODD_LEADTAB "begins with a tab"
#define ODD_TRAILSPACE "ends with a space"
#define ODD_TRAILTAB "ends with a tab"
#define ODD_WINPATH "a Windows path? Here folders are separated by /, and there are no drive letters"

// Hints: the run goes on as it would without them.
#define HINT_EMPTYTITLE "empty value line, taken as the title"
#define HINT_TITLEFILE "taken as the title, but names a file: is the title line missing?"
#define HINT_COMMENTFILE \
	"taken as a comment, since it begins with /, but names a file: " \
	"write the path relative to the current directory"
#define HINT_COMMENTPATH \
	"taken as a comment, since it begins with /, but looks like an absolute path: " \
	"a listing's path is written relative to the current directory"
#define HINT_NEWFILE "made as a new file (%s)"
#define HINT_BOM \
	"begins with a UTF-8 byte-order mark, taken as no part of the line: " \
	"save the configuration as UTF-8 without a BOM, or as ANSI"
#define HINT_TWOCOPIES \
	"replacing it needs room for two copies at once: yesterday's listing (%lld bytes) " \
	"stays until today's is whole"
#define HINT_FREE "; %lld bytes were free when the run began"
#define HINT_INPLACE "no new file could be made beside it or in the temporary folder (%s): written in place"

// A text of the table with its conversions filled in.
template <typename... A>
std::string
msgformat(const char *fmt, A... a)
{
	int n = snprintf(nullptr, 0, fmt, a...);
	std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');

	if (n > 0)
		(void)snprintf(&s[0], s.size() + 1, fmt, a...);
	return s;
}

// Each of the above, for the test that holds them against the docs.
extern const char *const messages[];

#endif
