#ifndef QELP_CLI_RUN_H
#define QELP_CLI_RUN_H

// The whole program: scans the command line, puts standard input and output
// on the named files, prints the banner when asked and runs the library's
// compressor or decompressor between them. Returns 0, or 1 after printing
// the failure's message; the two abort-class failures print "Error #%x"
// and end the process abnormally.
int qelp_main(int argc, char** argv);

#endif
