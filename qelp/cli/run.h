#ifndef QELP_CLI_RUN_H
#define QELP_CLI_RUN_H

// The whole program: scans the command line, puts standard input and output
// on the named files (refusing an output that is the input; a regular output
// file is installed only once the run has succeeded, see cli/output_file.h),
// prints the banner when asked and runs the library's compressor or
// decompressor between them. Returns 0, or 1 after printing the failure's
// message; the two abort-class failures print "Error #%x" and end the
// process abnormally. A failed run removes its temporary output file first.
int qelp_main(int argc, char** argv);

#endif
