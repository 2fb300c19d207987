// The names of folders in lower case, for the hint that names a missing
// file's other capitals: a configuration of thousands of missing listings
// in one folder of thousands of files asks the same folder again for each,
// so each folder is read once in a run and its names are kept, within a
// budget of memory.
#ifndef QUILLMTX_PLATFORM_POSIX_FOLDERCASE_H
#define QUILLMTX_PLATFORM_POSIX_FOLDERCASE_H

#include <cstddef>
#include <string>

// The name in folder `dir` ("" is the current directory) that is `name`
// in other capitals (ASCII letters), the first the folder lists; false
// when there is none or the folder cannot be read. A folder is read
// once in a run while its names fit the budget with those of the folders
// asked since; one whose names alone do not fit is read at each question.
bool foldercase(const std::string &dir, const std::string &name, std::string *found);

// The bytes the names kept may take; by default 16 MiB, about 100,000
// names. For tests.
void foldercase_budget(size_t bytes);

#endif
