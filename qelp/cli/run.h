#ifndef QELP_CLI_RUN_H
#define QELP_CLI_RUN_H

// The whole program: scans the command line, puts standard input and output
// on the named files (refusing an output that is the input; a regular output
// file is installed only once the run has succeeded, see cli/output_file.h),
// prints the banner when asked, runs one driver and flushes the output.
// Returns 0; every failure ends the process earlier (status 1, or an abort
// from the sorts and inverses).
int qelp_main(int argc, char** argv);

#endif
