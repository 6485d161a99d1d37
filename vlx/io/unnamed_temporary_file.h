#ifndef VLX_IO_UNNAMED_TEMPORARY_FILE_H
#define VLX_IO_UNNAMED_TEMPORARY_FILE_H

// A read-write file without a name, in $TMPDIR (or /tmp when unset or
// empty): it is created and its name removed at once, so it disappears when
// its last descriptor closes, on every way the process ends, a kill
// included. The descriptor is never 0, 1 or 2 (a closed standard stream
// stays closed). -1 when no such file can be made.
int CreateUnnamedTemporaryFile();

#endif
