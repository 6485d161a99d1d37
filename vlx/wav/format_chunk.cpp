/*
 * Decides whether the audio that a "fmt " body describes can be coded, and turns an accepted body
 * into a plain PCM record. The caller reads 16 bytes, asks NeedsExtension whether to read on to
 * 40, and then passes the body with the chunk's full length to ReadFormatChunk. The checks there
 * go from length and tag to subformat, channels, sample size and valid bits, and the first that
 * fails sets the code and the message. Nothing is kept between calls.
 */
#include "wav/format_chunk.h"

#include <cstdio>
#include <cstring>

#include "io/byte_order.h"
#include "io/error_codes.h"

namespace {

// The subformat GUIDs as they stand in the file; they differ from each
// other only in the leading format tag.
const unsigned char PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Valid bits, channel mask and GUID: 2 + 4 + 16. With the 16-byte record and the 2-byte size field
// this makes the 40 of EXTENSIBLE_BODY_BYTES.
constexpr uint16_t EXTENSION_BYTES = 22;

// Puts `tag` into the first two bytes of the PCM GUID and compares all 16, so a GUID that merely
// starts with a known tag does not match.
bool IsSubformat(const unsigned char* guid, uint16_t tag) {
    unsigned char expected[16];
    std::memcpy(expected, PCM_SUBFORMAT, 16);
    PutUInt16LE(expected, tag);
    return std::memcmp(guid, expected, 16) == 0;
}

// `text` is a printf format with at most two unsigned conversions; values it does not use are
// ignored. A long message is cut to the buffer, and without a buffer the code is still returned.
int32_t Refuse(int32_t code, char* reason, size_t reason_size, const char* text, uint32_t a = 0,
               uint32_t b = 0) {
    if (reason != nullptr && reason_size > 0) std::snprintf(reason, reason_size, text, a, b);
    return code;
}

}  // namespace

// An extensible chunk of 38 bytes gives false, so only 16 bytes are read for it; ReadFormatChunk
// then refuses it by its length.
bool NeedsExtension(const unsigned char* body, uint32_t chunk_bytes) {
    return GetUInt16LE(body) == WAVE_FORMAT_EXTENSIBLE && chunk_bytes >= EXTENSIBLE_BODY_BYTES;
}

int32_t ReadFormatChunk(const unsigned char* body, uint32_t chunk_bytes, WaveFormat* format,
                        char* reason, size_t reason_size) {
    // These loads come before the length check, so `body` must have 16 readable bytes whatever
    // `chunk_bytes` says.
    const uint16_t tag = GetUInt16LE(body);
    const uint16_t channels = GetUInt16LE(body + 2);
    const uint16_t bits = GetUInt16LE(body + 14);
    if (chunk_bytes < FORMAT_BODY_BYTES) {
        return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                      "damaged WAV: the \"fmt \" chunk has %u bytes (at least 16)", chunk_bytes);
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                      "unsupported WAV: %u-bit float samples", bits);
    }
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // The length is tested first: the size field at offset 16 is only there to read when the
        // 40 bytes are.
        if (chunk_bytes < EXTENSIBLE_BODY_BYTES || GetUInt16LE(body + 16) < EXTENSION_BYTES) {
            return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                          "damaged WAV: the extensible \"fmt \" chunk is too short for its "
                          "extension (%u bytes)",
                          chunk_bytes);
        }
        const unsigned char* guid = body + 24;
        if (IsSubformat(guid, WAVE_FORMAT_IEEE_FLOAT)) {
            return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                          "unsupported WAV: %u-bit float samples", bits);
        }
        if (!IsSubformat(guid, WAVE_FORMAT_PCM)) {
            return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                          "unsupported WAV: extensible format of subformat 0x%04X (PCM only)",
                          GetUInt16LE(guid));
        }
    } else if (tag != WAVE_FORMAT_PCM) {
        return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                      "unsupported WAV: format tag 0x%04X (PCM only)", tag);
    }

    // Rate, bits and channels come from the file, while its byte rate and block align are not
    // consulted. Refusals from here on leave `format` already filled, so it counts only when 0 is
    // returned.
    FillWaveFormat(format, static_cast<int32_t>(GetUInt32LE(body + 4)), bits, channels);
    // No channels, fewer than 8 bits, or a block size that wraps in 16 bits:
    // nothing to divide the audio by.
    if (format->nBlockAlign == 0) {
        // More than two channels can get here when the block size wraps: 32768 channels of 2 bytes
        // make 65536, which is 0 in 16 bits.
        if (channels == 0 || channels > 2) {
            return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                          "unsupported WAV: %u channels (mono and stereo only)", channels);
        }
        return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                      "unsupported WAV: %u bits per sample", bits);
    }
    if (channels != 1 && channels != 2) {
        return Refuse(ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT, reason, reason_size,
                      "unsupported WAV: %u channels (mono and stereo only)", channels);
    }
    if (bits != 8 && bits != 16 && bits != 24) {
        return Refuse(ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH, reason, reason_size,
                      "unsupported WAV: %u bits per sample", bits);
    }
    // Valid bits are checked but not passed on: 20 in a 24-bit container is coded as 24 bits, 17
    // in 16 is refused.
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        const uint16_t valid_bits = GetUInt16LE(body + 18);
        if (valid_bits == 0 || valid_bits > bits) {
            return Refuse(ERROR_INVALID_INPUT_FILE, reason, reason_size,
                          "damaged WAV: %u valid bits in %u-bit samples", valid_bits, bits);
        }
    }
    return ERROR_SUCCESS;
}
