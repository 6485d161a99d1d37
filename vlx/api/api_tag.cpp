#include <cstring>
#include <string>

#include <vlx.h>

#include "api/api_file.h"
#include "tag/file_tag.h"

namespace {

// The tag of an open file, or null (no file, or one that failed to reopen).
CFileTag* TagOf(vlx_file* file) { return file ? file->Tag() : nullptr; }

const CFileTagField* FieldAt(vlx_file* file, int32_t index) {
    CFileTag* tag = TagOf(file);
    if (tag == nullptr || index < 0 || index >= tag->GetFieldCount()) return nullptr;
    return tag->GetTagField(index);
}

int32_t FindField(CFileTag* tag, const char* name) {
    for (int32_t i = 0; i < tag->GetFieldCount(); i++)
        if (std::strcmp(tag->GetTagField(i)->GetFieldName(), name) == 0) return i;
    return -1;
}

// The reader opens its files read-only, so a save goes through a tag object
// of its own on the file opened for writing, holding the edited fields in
// their order. A file that cannot be written fails the save as it would
// have through the reader's handle.
int32_t SaveThroughWritableFile(const std::string& name, CFileTag* edited, bool as_id3v1) {
    CFileTag writer(name.c_str(), true);
    while (writer.GetFieldCount() > 0) {
        const std::string stale = writer.GetTagField(0)->GetFieldName();
        writer.SetField(stale.c_str(), nullptr);
    }
    for (int32_t i = 0; i < edited->GetFieldCount(); i++) {
        const CFileTagField* field = edited->GetTagField(i);
        writer.SetField(field->GetFieldName(), field->GetFieldValue(), field->GetFieldValueSize(),
                        field->GetFieldFlags());
    }
    return writer.Save(as_id3v1);
}

}  // namespace

extern "C" {

int32_t vlx_tag_kind(vlx_file* file) {
    CFileTag* tag = TagOf(file);
    if (tag == nullptr) return VLX_TAG_NONE;
    if (tag->GetHasID3Tag()) return VLX_TAG_ID3V1;
    return tag->GetHasORQTag() ? VLX_TAG_EXTENSIBLE : VLX_TAG_NONE;
}

int32_t vlx_tag_field_count(vlx_file* file) {
    CFileTag* tag = TagOf(file);
    return tag ? tag->GetFieldCount() : 0;
}

const char* vlx_tag_field_name(vlx_file* file, int32_t index) {
    const CFileTagField* field = FieldAt(file, index);
    return field ? field->GetFieldName() : nullptr;
}

int32_t vlx_tag_field_value(vlx_file* file, int32_t index, const void** value, int32_t* bytes,
                            int32_t* flags) {
    const CFileTagField* field = FieldAt(file, index);
    if (field == nullptr || value == nullptr || bytes == nullptr) return VLX_ERROR_BAD_PARAMETER;
    *value = field->GetFieldValue();
    *bytes = field->GetFieldValueSize();
    if (flags) *flags = field->GetFieldFlags();
    return VLX_OK;
}

int32_t vlx_tag_get_string(vlx_file* file, const char* name, char* buffer, int32_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    CFileTag* tag = TagOf(file);
    if (tag == nullptr || name == nullptr) return -1;
    const int32_t index = FindField(tag, name);
    if (index < 0) return -1;
    const CFileTagField* field = tag->GetTagField(index);
    const int32_t length = field->GetValueStringLength();
    if (buffer != nullptr && size > 0) {
        const int32_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, field->GetFieldValue(), static_cast<size_t>(copied));
        buffer[copied] = '\0';
    }
    return length;
}

int32_t vlx_tag_set_string(vlx_file* file, const char* name, const char* value) {
    CFileTag* tag = TagOf(file);
    if (tag == nullptr) return VLX_ERROR_INVALID_INPUT_FILE;
    if (name == nullptr) return VLX_ERROR_BAD_PARAMETER;
    const bool removing = value == nullptr || value[0] == '\0';
    try {
        const int32_t result = tag->SetField(name, value, -1, 0);
        // Removing reports -1 by design; only a failed store is an error.
        if (removing || result == 0) return VLX_OK;
    } catch (...) {
        return VLX_ERROR_INSUFFICIENT_MEMORY;
    }
    return VLX_ERROR_BAD_PARAMETER;
}

int32_t vlx_tag_set(vlx_file* file, const char* name, const void* value, int32_t bytes,
                    int32_t flags) {
    CFileTag* tag = TagOf(file);
    if (tag == nullptr) return VLX_ERROR_INVALID_INPUT_FILE;
    // -1 would be taken as "a string"; binary values say their size.
    if (name == nullptr || bytes < 0 || (bytes > 0 && value == nullptr))
        return VLX_ERROR_BAD_PARAMETER;
    try {
        return tag->SetField(name, value, bytes, flags) == 0 ? VLX_OK : VLX_ERROR_BAD_PARAMETER;
    } catch (...) {
        return VLX_ERROR_INSUFFICIENT_MEMORY;
    }
}

int32_t vlx_tag_save(vlx_file* file, int32_t as_id3v1) {
    CFileTag* tag = TagOf(file);
    if (tag == nullptr) return VLX_ERROR_INVALID_INPUT_FILE;
    if (file->through_callbacks) return VLX_ERROR_INVALID_OUTPUT_FILE;
    int32_t result = VLX_OK;
    try {
        result = SaveThroughWritableFile(file->name, tag, as_id3v1 != 0);
    } catch (...) {
        result = VLX_ERROR_INSUFFICIENT_MEMORY;
    }
    // The reader measured the file, its trailer and its tag when it opened;
    // the file has another end now, so it is read again from the start.
    const int32_t reopened = file->Reopen();
    if (result != 0) return result == -1 ? VLX_ERROR_UNDEFINED : result;
    return reopened == VLX_OK ? VLX_OK : VLX_ERROR_INVALID_INPUT_FILE;
}

}  // extern "C"
