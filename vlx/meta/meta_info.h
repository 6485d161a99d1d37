// --info: the properties of a compressed or link file, as labelled lines
// for a reader or as key=value lines for a script.
#ifndef VLX_META_META_INFO_H
#define VLX_META_META_INFO_H

#include <cstdio>
#include <string>

#include "meta_file.h"

namespace vlxmeta {

// Blocks of one frame in a file of format `version` (the decoder's frame
// size, which grew with the format).
int32_t BlocksPerFrame(int32_t version);

// The largest absolute sample value of every block `file` decodes (for
// 8-bit audio, of the byte less 128), found by decoding them all.
Failure MeasurePeak(const MetaFile& file, int32_t* peak);

// Prints the properties of `file`, opened from `name`, to `out`.
Failure PrintInfo(const MetaFile& file, const std::string& name, bool script, std::FILE* out);

}  // namespace vlxmeta

#endif
