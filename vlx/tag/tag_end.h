#ifndef VLX_TAG_TAG_END_H
#define VLX_TAG_TAG_END_H

#include <cstdint>

#include "io/cio.h"

// What the last bytes of a file say about a tag, and the terminator that
// ends a file without being mistaken for anything else.
//
// Readers locate whatever lies in front of a tag (a compressed file's WAV
// trailer and last frame) by the tag's length. When bytes that are not a
// tag end the file but read as one, everything in front is placed wrongly.
// The terminator is an extensible tag with no items, 128 bytes long:
//   offset  width  content
//    0      96     zero
//   96      8      "ORQTAGEX"
//  104      4      version 1000
//  108      4      tag size 128
//  112      4      item count 0
//  116      12     zero (flags, reserved)
// It is long enough that its first bytes are its own zeros, never "TAG", so
// that no reader takes the last 128 bytes for an ID3v1 block.

constexpr int32_t ID3V1_BLOCK_BYTES = 128;
constexpr int32_t TAG_FOOTER_BYTES = 32;
constexpr int32_t TAG_FOOTER_VERSION = 1000;
constexpr int32_t TAG_MAX_ITEMS = 0x10000;
constexpr int32_t TAG_MAX_BYTES = 0x1000000;
constexpr int32_t TERMINATOR_TAG_BYTES = 128;
// The bytes at the end of a file that decide whether it ends in a tag.
constexpr int32_t TAG_END_WINDOW = 128;

extern const char TAG_FOOTER_ID[8];

// Writes the 32-byte footer of an extensible tag of `tag_bytes` bytes
// (items + footer) holding `item_count` items.
void WriteTagFooter(unsigned char* out, int32_t tag_bytes, int32_t item_count);

// Fills TERMINATOR_TAG_BYTES bytes with the terminator.
void BuildTerminatorTag(unsigned char* destination);

// True when `bytes` (`count` bytes) are exactly the terminator.
bool IsTerminatorTag(const unsigned char* bytes, int32_t count);

// `end` holds the last `count` bytes of a file: the last TAG_END_WINDOW
// bytes, or the whole file when it is shorter. True when some reader takes
// them for a tag: an ID3v1 block ("TAG" 128 bytes from the end), or a
// footer passing the loosest test readers apply (the magic, a version of at
// most 1000, at most 65536 items and a size of at most 16 MiB, all signed),
// which accepts sizes that this system's own reader refuses.
bool EndReadsAsTag(const unsigned char* end, int32_t count);

// Reads the TAG_END_WINDOW bytes in front of byte position `end` of `file`
// (all `end` bytes when there are fewer) into `out`, and their number into
// `count`. 0, or the failure of the seek (-1) or of the read. The file
// position is left behind the bytes read.
int32_t ReadEndWindow(CIO* file, int32_t end, unsigned char* out, int32_t* count);

#endif
