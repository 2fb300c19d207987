#ifndef QUILLMTX_RUN_H
#define QUILLMTX_RUN_H

#include "stream/writer.h"

// The whole run, in the current directory: reads the configuration and
// builds the combined listing, written by a writer tuned by `tune`;
// returns the exit status.
int run(const wtuning &tune = wtuning());

#endif
