#ifndef VLX_IO_TEMPORARY_FILE_CLEANUP_H
#define VLX_IO_TEMPORARY_FILE_CLEANUP_H

#include <cstdint>

// Temporary output files that an interrupted run must not leave behind.
// This is process-wide by nature: a signal arrives for the process, not for
// one operation. The file operations register their temporary files here
// whether or not handlers are installed; only a program installs them.

// Records `name` (shorter than 4096 bytes) until UnregisterTemporaryFile
// with the returned slot. -1 when every slot is taken or the name is too
// long: the file is then simply not removed by a signal.
int32_t RegisterTemporaryFile(const char* name);

// Forgets the slot (a negative slot is ignored); the file is left alone.
void UnregisterTemporaryFile(int32_t slot);

// For SIGINT, SIGTERM, SIGHUP and SIGPIPE, unless the process was started
// with the signal ignored: the handler removes every registered file, puts
// back the default action and raises the signal again, so the parent sees
// the usual "killed by signal" status. Calling it again changes nothing.
void InstallTemporaryFileCleanup();

#endif
