#ifndef VLX_IO_SAME_FILE_H
#define VLX_IO_SAME_FILE_H

// True when `output` names an existing file that is the file `input` names:
// the same device and inode once symbolic links are followed, so "f",
// "./f", a hard link and a symbolic link to f all match f. The standard
// stream names ("-", "/dev/stdin", "/dev/stdout") never match anything,
// and neither does a name that does not exist.
bool IsSameExistingFile(const char* input, const char* output);

#endif
