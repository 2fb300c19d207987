#ifndef QUILLMTX_RUN_H
#define QUILLMTX_RUN_H

// The whole run, in the current directory: reads the configuration and
// builds the combined listing; returns the exit status.
int run();

#endif
