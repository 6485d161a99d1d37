/*
 * Turns a file name or an open file object into a ready decompressor. Both entry points build a
 * CORQInfo and pass it, with the same error pointer, to CreateDecompressorCore, which checks it
 * and constructs the decompressor. A link file name takes a longer path: the image it names is
 * opened with the link's block range, and the result is wrapped together with the link file that
 * its tag reads through. The entry points turn exceptions into error codes.
 */
#include "operations/decompressor_factory.h"

#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <utility>

#include "container/compressed_format.h"
#include "container/corq_info.h"
#include "container/orq_decompressor.h"
#include "io/error_codes.h"
#include "io/file_utils.h"
#include "io/std_lib_file_io.h"
#include "link/image_link.h"
#include "operations/linked_image_decompress.h"
#include "tag/file_tag.h"

bool IsLinkFileName(const char* name) {
    if (name == nullptr) return false;
    const char* dot = std::strrchr(name, '.');
    // Without a dot the whole name is compared, so "a.ORL" matches and "orl" does not.
    const char* extension = dot ? dot : name;
    return strcasecmp(extension, ".orl") == 0;
}

IORQDecompress* CreateDecompressor(const char* name, int32_t* error) {
    int32_t local_error = 0;
    if (error == nullptr) error = &local_error;
    *error = 0;
    if (name == nullptr || name[0] == '\0') {
        *error = ERROR_BAD_PARAMETER;
        return nullptr;
    }
    try {
        if (!IsLinkFileName(name))
            return CreateDecompressorCore(new CORQInfo(error, name), -1, -1, error);
        CImageLink link(name);
        // The console only lets regular files through by name; an image
        // that is a FIFO would block the open for ever.
        if (!IsRegularFile(link.GetImageFileName())) {
            *error = ERROR_INVALID_INPUT_FILE;
            return nullptr;
        }
        // A link file that does not open reads as one without a tag.
        std::unique_ptr<CStdLibFileIO> link_file(new CStdLibFileIO());
        link_file->OpenReadOnly(name);
        CORQInfo* info = new CORQInfo(error, link.GetImageFileName(),
                                      new CFileTag(link_file.get(), true));
        // Declared after link_file, so on an early exit the image goes before the file its tag
        // reads through.
        std::unique_ptr<IORQDecompress> image(
            CreateDecompressorCore(info, link.GetStartBlock(), link.GetFinishBlock(), error));
        if (!image) return nullptr;
        IORQDecompress* linked = new CLinkedImageDecompress(std::move(link_file), image.get());
        // Given up only once the wrapper exists; until then a failed allocation still deletes the
        // image here.
        image.release();
        return linked;
    } catch (const std::bad_alloc&) {
        *error = ERROR_INSUFFICIENT_MEMORY;
    } catch (...) {
        *error = ERROR_UNDEFINED;
    }
    return nullptr;
}

IORQDecompress* CreateDecompressorFromIO(CIO* file, int32_t* error) {
    int32_t local_error = 0;
    if (error == nullptr) error = &local_error;
    *error = 0;
    std::unique_ptr<CIO> owned(file);
    try {
        return CreateDecompressorCore(new CORQInfo(error, owned.release()), -1, -1, error);
    } catch (const std::bad_alloc&) {
        *error = ERROR_INSUFFICIENT_MEMORY;
    } catch (...) {
        *error = ERROR_UNDEFINED;
    }
    return nullptr;
}

IORQDecompress* CreateDecompressorCore(CORQInfo* info, int32_t start_block, int32_t finish_block,
                                       int32_t* error) {
    std::unique_ptr<CORQInfo> owned(info);
    int32_t local_error = 0;
    if (error == nullptr) error = &local_error;
    // The CORQInfo constructor reports through the same pointer, so its failure shows up here, and
    // owned then deletes the info.
    if (!owned || *error != 0) return nullptr;
    // This returns null with the error still 0, so callers must test the pointer as well as the
    // code.
    if (owned->GetInfo(INFO_VERSION) < FILE_VERSION_OLDEST_DECODED) return nullptr;
    try {
        std::unique_ptr<CORQDecompress> decompressor(
            new CORQDecompress(error, owned.release(), start_block, finish_block));
        if (*error != 0) return nullptr;
        return decompressor.release();
    } catch (...) {
        *error = ERROR_UNDEFINED;
    }
    return nullptr;
}
