#ifndef VLX_IO_PROGRAM_VERSION_H
#define VLX_IO_PROGRAM_VERSION_H

// The program's version, printed by --version and given by the library.
constexpr const char* VLX_PROGRAM_VERSION = "3.96";

#endif
