// --list and the tag edits.
#ifndef VLX_META_META_TAG_H
#define VLX_META_META_TAG_H

#include <cstdio>
#include <vector>

#include "meta_file.h"
#include "meta_request.h"

namespace vlxmeta {

// One line per field: NAME=VALUE for a text value; a value that is not
// text (no terminating zero, or a zero inside) as NAME:hex=HEXDIGITS.
Failure ListTag(const MetaFile& file, std::FILE* out);

// What an ID3v1 block would lose of the fields now held: one line per
// field that it drops or cuts; empty when it keeps them all.
std::vector<std::string> Id3v1Losses(const MetaFile& file);

// Applies `edits` in order, then writes the tag (as ID3v1 with `id3v1`).
// With `id3v1` and no `force`, a field the block would drop or cut refuses
// the whole run before anything is written. A file whose tag is unchanged
// is not written.
Failure EditTag(const MetaFile& file, const std::vector<TagEdit>& edits, bool id3v1, bool force);

}  // namespace vlxmeta

#endif
