// --output: a range of blocks decoded to a WAV file or to raw samples.
#ifndef VLX_META_META_DECODE_H
#define VLX_META_META_DECODE_H

#include <string>

#include "meta_file.h"
#include "meta_request.h"

namespace vlxmeta {

// The blocks a request names: first and count, within the file.
struct BlockRange {
    int64_t first = 0;
    int64_t count = 0;
    bool whole = false;  // no range given: the WAV file as it was stored
};

// Resolves --blocks or --start/--end against `file`. A first block or start
// past the end, or an end before the start, is refused; a count or end past
// the end stops at the end.
Failure ResolveRange(const MetaFile& file, const Request& request, BlockRange* range);

// Writes `range` of `file` to `output` ("-" for standard output): raw
// samples, or a WAV file. The whole file gives back its stored WAV file
// byte for byte; any other range a canonical 44-byte header for those
// blocks alone. A named output is written beside its name and renamed over
// it only when complete.
Failure DecodeRange(const MetaFile& file, const std::string& input, const BlockRange& range,
                    bool raw, const std::string& output);

}  // namespace vlxmeta

#endif
