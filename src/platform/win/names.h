// Names from the configuration as the system's wide calls take them.
// A sysop's editor saves the configuration in UTF-8 or in the machine's
// ANSI code page, and the bytes do not say which; a line that is valid
// UTF-8 and holds a byte past ASCII is all but never meant as ANSI
// (ANSI text that happens to be valid UTF-8 needs such pairs as "Ã©"),
// so it is read as UTF-8, and every other line in the ANSI code page, as
// the runtime's own calls read it. A full path too long for the system's
// plain form (MAX_PATH) is given in its long form, `\\?\` and the full
// path, which the system takes up to 32767 characters.
#ifndef QUILLMTX_PLATFORM_WIN_NAMES_H
#define QUILLMTX_PLATFORM_WIN_NAMES_H

#include <string>

// The name the sysop saved: UTF-8 or ANSI as above, in its long form
// where it needs one. Empty, with the system's error set, when it cannot
// be read at all.
std::wstring winname(const char *path);
// The same bytes read in the ANSI code page, in its long form where it
// needs one.
std::wstring winname_ansi(const char *path);
// Whether the two readings of `path` name different files: it is valid
// UTF-8, holds a byte past ASCII, and the ANSI code page reads it
// otherwise.
bool winname_two(const char *path);
// A name the system gave (a temporary folder) as the platform's calls
// take it back: UTF-8 when it holds a character past ASCII, which
// winname reads as UTF-8 again.
std::string narrowname(const std::wstring &name);

#endif
