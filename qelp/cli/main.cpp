/*
 * Passes the command line to qelp_main and returns its result as the exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return qelp_main(argc, argv); }
