#ifndef QUILLMTX_RUN_H
#define QUILLMTX_RUN_H

#include <string>

#include "stream/reader.h"

// Reads the next configuration line into `line`, without its line feed.
// False when the configuration has no more lines; a last line without a
// line feed is a line, an empty remainder after the last line feed is not.
bool next_line(reader *r, std::string &line);

// What looks wrong with a name from the configuration, in words, for the
// reason of a failure or a hint: a blank at either end, and, where the
// system's paths are not Windows paths (`dospaths` false), a backslash or
// a drive letter. Empty when nothing does.
std::string oddname(const std::string &name, bool dospaths);

// The whole run, in the current directory; returns the exit status.
int run();

#endif
