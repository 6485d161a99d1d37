#ifndef VLX_IO_UNNAMED_TEMPORARY_FILE_H
#define VLX_IO_UNNAMED_TEMPORARY_FILE_H

// A read-write file without a name, in $TMPDIR, or in /tmp when TMPDIR is
// unset, empty, or names a folder that does not exist or takes no new file:
// it is created and its name removed at once, so it disappears when its
// last descriptor closes, on every way the process ends, a kill included.
// The descriptor is never 0, 1 or 2 (a closed standard stream stays
// closed). -1 when no such file can be made in either folder.
int CreateUnnamedTemporaryFile();

// Why CreateUnnamedTemporaryFile fails now, in one line naming the folders
// it tried and the system's reason for the last one; an empty string when
// it succeeds. Makes (and drops) one such file to find out.
void DescribeUnnamedTemporaryFailure(char* text, int size);

#endif
