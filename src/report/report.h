// Lines on standard error that say why: what failed and what looks
// wrong, for a person to read. Standard output keeps the program's own
// messages byte for byte, since scripts parse them; these lines come
// beside them, one each:
//
//	quillmtx: [CONFIG:LINE: ][NAME: ]REASON
//
// CONFIG:LINE is the configuration line to look at, where one applies
// (a name that cannot be opened, a hint about a line); NAME is the file,
// in double quotes when it begins or ends with a blank, so that the blank
// can be seen. A line ends in a line feed alone, on every system.
//
// Every line is written in one call as soon as it is made, and a
// standard error that fails is given up: it changes neither the exit
// status nor standard output.
#ifndef QUILLMTX_REPORT_REPORT_H
#define QUILLMTX_REPORT_REPORT_H

#include <string>

// Takes standard error as it is when the run starts, before any file is
// opened: one that is not open then is never written, since a file the
// run opens later could take its number. Until then nothing is written.
void report_start();

// quillmtx: NAME: REASON (no NAME when it is null).
void report(const char *name, const char *reason);
// quillmtx: CONFIG:LINE: NAME: REASON (no NAME when it is null).
void report_at(const char *config, long line, const char *name, const char *reason);

// The line as those write it, line feed included; no CONFIG:LINE when
// config is null.
std::string report_text(const char *config, long line, const char *name, const char *reason);
// The system's words for errno e.
std::string report_why(int e);

#endif
