// The rest of the configuration read ahead, for a run that must know it
// before it acts on the line at hand: before yesterday's combined listing
// is given up, the run must know that the configuration can be read to
// its end and that no later line names that listing as a listing too.
// The configuration is read a line at a time and read again from its
// start, so its size costs time, never memory.
#ifndef QUILLMTX_CONFIG_AHEAD_H
#define QUILLMTX_CONFIG_AHEAD_H

#include "config/config.h"
#include "platform/file.h"

// Reads the configuration on `r` from where `pos` stands to its end,
// then puts the reader back there, so that the next cfgnext reads the
// line after pos.no as if nothing had been read ahead. Where `file` is
// given, *twice is the number of the first listing line read ahead whose
// name is that file (by its identity, so by any of its names), 0 when
// none is. 0; -1 with errno when the configuration could not be read to
// its end or again (a line it read the first time is missing the second).
int cfgahead(reader *r, const cfgpos &pos, const sys_stat *file, long *twice);

#endif
