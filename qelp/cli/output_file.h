#ifndef QELP_CLI_OUTPUT_FILE_H
#define QELP_CLI_OUTPUT_FILE_H

#include <sys/stat.h>

// The named output. A regular file (new or existing) is written as a new
// temporary file in the final file's folder and renamed over it only when
// the run succeeds, so a failed or interrupted run leaves an existing file
// as it was and no partial file behind. When the name is a symbolic link,
// the file it leads to is replaced and the link stays.
//
// Written in place, as a plain "wb" open would: outputs that are not
// regular files (a FIFO, /dev/null, /dev/full), and a writable file whose
// folder's permissions do not let a new file be made. When the temporary
// file cannot be made for any other reason (no inode or no space left, no
// descriptor), the run ends with "Error writing output" (status 1) and the
// file stays as it was.

// Before anything is opened for writing: ends the process with
// "qelp: NAME: input and output are the same file" (status 1) when `name`
// exists and is the file `input` describes (the opened input; null when the
// input is standard input, which is never compared).
void output_refuse_input(const char* name, const struct stat* input);

// Puts standard output on `name` as described above. A name that cannot be
// opened ends the process with "qelp: NAME: reason" (status 1).
void output_open(const char* name);

// The run succeeded and its output is flushed: the temporary file gets the
// mode of the file it replaces (or 0666 less the umask for a new file) and
// takes the final name. From that rename on, SIGINT, SIGTERM, SIGHUP and
// SIGPIPE stay blocked, so the process that returns from here exits with
// its own status whatever arrives. Nothing to do for an output written in
// place.
void output_commit();

// The run failed: removes the temporary file, if there is one. Called on
// every early end, before the process exits or aborts.
void output_discard();

#endif
