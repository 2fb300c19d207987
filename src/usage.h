// What the program says when asked for help or its version.
#ifndef QUILLMTX_USAGE_H
#define QUILLMTX_USAGE_H

// With a lone --help, -h, /? or --version, writes the answer to standard
// output and does nothing else; true then, with the exit status in
// *status. False for every other command line, whose arguments the run
// ignores.
bool usage(int argc, char *argv[], int *status);

#endif
