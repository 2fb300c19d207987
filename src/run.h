#ifndef QUILLMTX_RUN_H
#define QUILLMTX_RUN_H

#include <string>

#include "stream/reader.h"

// Reads the next configuration line into `line`, without its line feed.
// False when the configuration has no more lines; a last line without a
// line feed is a line, an empty remainder after the last line feed is not.
bool next_line(reader *r, std::string &line);

// The whole run, in the current directory; returns the exit status.
int run();

#endif
