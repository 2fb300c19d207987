// What the run says of a name from the configuration, beside the
// messages of standard output: why it could not be opened, and hints for
// lines the run takes as they are but that look like a first night's
// slip. Each is words for a line of standard error; nothing here prints.
#ifndef QUILLMTX_CONFIG_HINTS_H
#define QUILLMTX_CONFIG_HINTS_H

#include <string>

#include "config/config.h"

// What looks wrong with a name, in words, for the reason of a failure or
// a hint: a blank at either end, and, where the system's paths are not
// Windows paths (`dospaths` false), a backslash or a drive letter. Empty
// when nothing does.
std::string oddname(const std::string &name, bool dospaths);

// Why the name on line `l` could not be opened, given the errno of the
// attempt: what it names when that is no file to read, else the system's
// reason, with what it would take to find the file (a folder that does
// not exist, the name in the case that does); then what looks wrong with
// the name.
std::string whyopen(const cfgline &l, int e);

// Why the configuration itself could not be opened, errno e from the
// attempt: where it was looked for, and its name in capitals, which the
// intro screen writes, when only that is there.
std::string whycfg(int e);

// Whether a name reads as a title: blanks between its words and no
// extension, which a combined listing's name has on no board.
bool titlelike(const std::string &name);

// The hint for line `l`, empty when it needs none: a comment that looks
// like a path, a first value line written as a comment, a title that is
// blank, names a file or holds letters the banner cannot show.
std::string hint(const cfgline &l);

#endif
