/*
 * Opens compressed files by name or through callbacks, and serves their properties, stored WAV
 * header and trailer, tag and decoded blocks. Both ways of opening fill a vlx_file whose
 * decompressor answers the later calls, mostly through GetInfo. A unique_ptr holds the new handle
 * until the opening has succeeded, so a failure frees it and the caller gets null and a code.
 */
#include "api/api_file.h"

#include <new>

#include <vlx.h>

#include "container/info_ids.h"
#include "io/callback_io.h"
#include "operations/decompressor_factory.h"
#include "tag/file_tag.h"

// GetInfo answers with an integer, so the pointer is cast back from it. The object belongs to the
// decompressor: a pointer obtained here must not be used after Reopen or vlx_close.
CFileTag* vlx_file::Tag() {
    if (!decoder) return nullptr;
    return reinterpret_cast<CFileTag*>(decoder->GetInfo(INFO_TAG_OBJECT));
}

int32_t vlx_file::Reopen() {
    decoder.reset();
    int32_t error = 0;
    decoder.reset(CreateDecompressor(name.c_str(), &error));
    // A null decompressor without a code must still count as a failure, because callers take 0 for
    // success.
    if (!decoder) return error != 0 ? error : VLX_ERROR_UNDEFINED;
    // A decompressor that comes with an error is dropped, so after this call a non-null one means
    // that the opening succeeded.
    if (error != 0) {
        decoder.reset();
        return error;
    }
    return VLX_OK;
}

namespace {

// Copies the stored WAV header or trailer: `bytes_id` says how long it is,
// `data_id` fetches it.
int32_t CopyStored(vlx_file* file, int32_t bytes_id, int32_t data_id, void* buffer, int32_t size) {
    if (file == nullptr || !file->Decoder()) return VLX_ERROR_INVALID_INPUT_FILE;
    const int32_t bytes = InfoOf(file->Decoder(), bytes_id);
    if (bytes < 0) return VLX_ERROR_UNDEFINED;
    // Nothing stored is a success, even with a null buffer; this has to come before the buffer
    // check.
    if (bytes == 0) return VLX_OK;
    // With 44 bytes stored, a size of 43 is refused, while a size of 100 passes and 44 bytes are
    // requested.
    if (buffer == nullptr || size < bytes) return VLX_ERROR_BAD_PARAMETER;
    const InfoValue result = file->Decoder()->GetInfo(
        data_id, reinterpret_cast<InfoValue>(buffer), static_cast<InfoValue>(bytes));
    return result == 0 ? VLX_OK : VLX_ERROR_IO_READ;
}

}  // namespace

extern "C" {

vlx_file* vlx_open(const char* name, int32_t* error) {
    int32_t local_error = 0;
    if (error == nullptr) error = &local_error;
    if (name == nullptr || name[0] == '\0') {
        *error = VLX_ERROR_BAD_PARAMETER;
        return nullptr;
    }
    std::unique_ptr<vlx_file> file(new (std::nothrow) vlx_file);
    if (!file) {
        *error = VLX_ERROR_INSUFFICIENT_MEMORY;
        return nullptr;
    }
    // Copying the name can throw for want of memory; that becomes a code here, since C callers
    // cannot catch it.
    try {
        file->name = name;
    } catch (...) {
        *error = VLX_ERROR_INSUFFICIENT_MEMORY;
        return nullptr;
    }
    *error = file->Reopen();
    if (*error != VLX_OK) return nullptr;
    return file.release();
}

vlx_file* vlx_open_io(const vlx_io* io, void* user, int32_t* error) {
    int32_t local_error = 0;
    if (error == nullptr) error = &local_error;
    if (io == nullptr || io->read == nullptr || io->seek == nullptr || io->size == nullptr) {
        *error = VLX_ERROR_BAD_PARAMETER;
        return nullptr;
    }
    IOCallbacks callbacks;
    callbacks.read = io->read;
    callbacks.seek = io->seek;
    callbacks.size = io->size;
    callbacks.user = user;
    std::unique_ptr<vlx_file> file(new (std::nothrow) vlx_file);
    CCallbackIO* source = new (std::nothrow) CCallbackIO(callbacks);
    if (!file || source == nullptr) {
        // Either allocation may have failed alone. The handle frees itself, but source is a plain
        // pointer and would leak without this.
        delete source;
        *error = VLX_ERROR_INSUFFICIENT_MEMORY;
        return nullptr;
    }
    file->through_callbacks = true;
    *error = VLX_OK;
    // No path below deletes source, so this relies on CreateDecompressorFromIO taking it over,
    // even when it fails.
    file->decoder.reset(CreateDecompressorFromIO(source, error));
    if (!file->decoder) {
        if (*error == VLX_OK) *error = VLX_ERROR_UNDEFINED;
        return nullptr;
    }
    if (*error != VLX_OK) return nullptr;
    return file.release();
}

void vlx_close(vlx_file* file) { delete file; }

// Both checks come before the first store, so a refused call leaves the caller's structure
// untouched.
int32_t vlx_get_properties(vlx_file* file, vlx_properties* properties) {
    if (properties == nullptr) return VLX_ERROR_BAD_PARAMETER;
    if (file == nullptr || !file->Decoder()) return VLX_ERROR_INVALID_INPUT_FILE;
    IORQDecompress* decoder = file->Decoder();
    properties->format_version = InfoOf(decoder, INFO_VERSION);
    properties->level = InfoOf(decoder, INFO_COMPRESSION_LEVEL);
    properties->sample_rate = InfoOf(decoder, INFO_SAMPLE_RATE);
    properties->channels = InfoOf(decoder, INFO_CHANNELS);
    properties->bits_per_sample = InfoOf(decoder, INFO_BITS_PER_SAMPLE);
    properties->block_align = InfoOf(decoder, INFO_BLOCK_ALIGN);
    properties->total_blocks = InfoOf(decoder, DECODE_RANGE_BLOCKS);
    properties->length_ms = InfoOf(decoder, DECODE_RANGE_MS);
    properties->wav_header_bytes = InfoOf(decoder, INFO_WAV_HEADER_BYTES);
    properties->wav_trailer_bytes = InfoOf(decoder, INFO_WAV_TRAILER_BYTES);
    CFileTag* tag = file->Tag();
    properties->tag_bytes = tag ? tag->GetTagBytes() : 0;
    return VLX_OK;
}

int32_t vlx_get_wav_header(vlx_file* file, void* buffer, int32_t size) {
    return CopyStored(file, INFO_WAV_HEADER_BYTES, INFO_WAV_HEADER_DATA, buffer, size);
}

int32_t vlx_get_wav_trailer(vlx_file* file, void* buffer, int32_t size) {
    return CopyStored(file, INFO_WAV_TRAILER_BYTES, INFO_WAV_TRAILER_DATA, buffer, size);
}

int32_t vlx_decode_blocks(vlx_file* file, int32_t first, int32_t count, void* buffer,
                          int32_t* decoded) {
    // Cleared before the checks, so that early returns report no blocks.
    if (decoded) *decoded = 0;
    if (file == nullptr || !file->Decoder()) return VLX_ERROR_INVALID_INPUT_FILE;
    if (first < 0 || count < 0 || (count > 0 && buffer == nullptr) || decoded == nullptr)
        return VLX_ERROR_BAD_PARAMETER;
    IORQDecompress* decoder = file->Decoder();
    const int32_t total = InfoOf(decoder, DECODE_RANGE_BLOCKS);
    // A start at or past the end is a success with no blocks: with 1000 blocks in the range, first
    // = 1000 returns VLX_OK and *decoded stays 0.
    if (first >= total || count == 0) return VLX_OK;
    try {
        int32_t result = VLX_OK;
        // A call that continues where the last one ended needs no seek.
        if (InfoOf(decoder, DECODE_POSITION_BLOCKS) != first) {
            const int32_t seek = decoder->Seek(first);
            if (seek == VLX_ERROR_IO_READ || seek == VLX_ERROR_INSUFFICIENT_MEMORY) return seek;
            // Other seek failures do not stop the call: decoding goes on, and the checksum error
            // is returned afterwards. A caller can thus receive blocks together with an error and
            // should look at *decoded as well.
            if (seek != VLX_OK) result = VLX_ERROR_INVALID_CHECKSUM;
        }
        const int32_t got = decoder->GetData(static_cast<uint8_t*>(buffer), count, decoded);
        if (got == VLX_ERROR_UNDEFINED) return VLX_ERROR_INVALID_CHECKSUM;
        if (got != VLX_OK) return got;
        return result;
    } catch (const std::bad_alloc&) {
        return VLX_ERROR_INSUFFICIENT_MEMORY;
    } catch (int) {
        // The codec throws for a level no encoder writes.
        return VLX_ERROR_INVALID_INPUT_FILE;
    } catch (...) {
        return VLX_ERROR_UNDEFINED;
    }
}

}  // extern "C"
