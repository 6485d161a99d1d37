// Edits go to the library's field list in memory; only one vlx_tag_save at
// the end touches the file, so a refused edit never leaves half a change.
#include "meta_tag.h"

#include <cstdlib>
#include <cstring>

namespace vlxmeta {
namespace {

// The fields an ID3v1 block holds and the width of each.
struct Id3Slot {
    const char* name;
    // 0 means the length is not measured; Track is checked by its number instead.
    size_t width;
};
// Comment has 28 bytes because ID3v1.1 uses the last two of its 30 for a zero byte and the track
// number.
constexpr Id3Slot ID3_SLOTS[] = {{"Title", 30}, {"Artist", 30}, {"Album", 30}, {"Year", 4},
                                 {"Comment", 28}, {"Track", 0},  {"Genre", 0}};

// `count` includes the terminating zero, so a single zero byte is an empty text, while no bytes at
// all is not text. The count is tested first because the last byte is read next.
bool IsText(const unsigned char* bytes, int32_t count) {
    if (count <= 0 || bytes[count - 1] != 0) return false;
    return std::memchr(bytes, 0, static_cast<size_t>(count - 1)) == nullptr;
}

// A track the block stores as it reads: a number 0 ... 255.
bool IsStorableTrack(const char* text) {
    // At most three digits keeps the conversion small, so "256" is refused by the comparison below
    // and "1000" already here.
    if (*text == '\0' || std::strlen(text) > 3) return false;
    for (const char* c = text; *c != '\0'; c++)
        if (*c < '0' || *c > '9') return false;
    return std::atoi(text) <= 255;
}

}  // namespace

// Stops at the first field that cannot be read; the lines already printed stay.
Failure ListTag(const MetaFile& file, std::FILE* out) {
    const int32_t count = vlx_tag_field_count(file.get());
    for (int32_t i = 0; i < count; i++) {
        const void* value = nullptr;
        int32_t bytes = 0;
        const int32_t error = vlx_tag_field_value(file.get(), i, &value, &bytes, nullptr);
        if (error != VLX_OK) return LibraryFailure(error);
        const auto* data = static_cast<const unsigned char*>(value);
        const char* name = vlx_tag_field_name(file.get(), i);
        if (IsText(data, bytes)) {
            // Printing as a C string relies on IsText having found the terminating zero.
            std::fprintf(out, "%s=%s\n", name, reinterpret_cast<const char*>(data));
            continue;
        }
        std::fprintf(out, "%s:hex=", name);
        for (int32_t b = 0; b < bytes; b++) std::fprintf(out, "%02x", data[b]);
        std::fputc('\n', out);
    }
    return Failure{};
}

// Looks at the field list as it stands in memory, including edits not yet saved. Names are
// compared exactly, so "title" does not match the Title slot and counts as lost.
std::vector<std::string> Id3v1Losses(const MetaFile& file) {
    std::vector<std::string> losses;
    const int32_t count = vlx_tag_field_count(file.get());
    for (int32_t i = 0; i < count; i++) {
        const std::string name = vlx_tag_field_name(file.get(), i);
        const void* value = nullptr;
        int32_t bytes = 0;
        vlx_tag_field_value(file.get(), i, &value, &bytes, nullptr);
        const auto* data = static_cast<const unsigned char*>(value);
        const Id3Slot* slot = nullptr;
        for (const Id3Slot& s : ID3_SLOTS)
            if (name == s.name) slot = &s;
        // A field gets one line at most, for the first reason that applies. The text test must
        // come before the width and track tests, since those read the value up to its terminating
        // zero.
        if (slot == nullptr) {
            losses.push_back(name + ": not kept by ID3v1");
        } else if (!IsText(data, bytes)) {
            losses.push_back(name + ": not text");
        } else if (slot->width != 0 && std::strlen(reinterpret_cast<const char*>(data)) > slot->width) {
            losses.push_back(name + ": longer than the " + std::to_string(slot->width) +
                             " bytes ID3v1 keeps");
        } else if (name == "Track" && !IsStorableTrack(reinterpret_cast<const char*>(data))) {
            losses.push_back(name + ": not a number from 0 to 255");
        }
    }
    return losses;
}

Failure EditTag(const MetaFile& file, const std::vector<TagEdit>& edits, bool id3v1, bool force) {
    // Asking for the other kind of tag is a change in itself, so --id3v1 with no edits still
    // converts an extensible tag. With an ID3v1 tag present and no --id3v1, the file is likewise
    // written again.
    bool changed = id3v1 != (vlx_tag_kind(file.get()) == VLX_TAG_ID3V1);
    for (const TagEdit& edit : edits) {
        const int32_t before = vlx_tag_field_count(file.get());
        int32_t error = VLX_OK;
        switch (edit.kind) {
        case TagEdit::SET:
            error = vlx_tag_set_string(file.get(), edit.name.c_str(), edit.value.c_str());
            // Counts as a change even when the field already held this value.
            changed = true;
            break;
        case TagEdit::REMOVE:
            // Removing a field that is not there changes nothing.
            if (vlx_tag_get_string(file.get(), edit.name.c_str(), nullptr, 0) >= 0) {
                error = vlx_tag_set_string(file.get(), edit.name.c_str(), nullptr);
                changed = true;
            }
            break;
        case TagEdit::REMOVE_ALL:
            // Takes the first field each time, because removing one shortens the list. Fields set
            // by earlier edits go too: setting A, removing all and then setting B leaves B alone.
            for (int32_t left = before; error == VLX_OK && left > 0; left--) {
                // A copy: the name is released with its field.
                const std::string name = vlx_tag_field_name(file.get(), 0);
                error = vlx_tag_set_string(file.get(), name.c_str(), nullptr);
            }
            changed = changed || before > 0;
            break;
        }
        // Returning here skips the save, so the edits made so far stay in memory and the file
        // keeps its old tag.
        if (error != VLX_OK) return LibraryFailure(error);
    }
    // Checked after the edits, so a run may remove the very field that ID3v1 cannot hold, and a
    // newly set value that is too long is caught.
    if (id3v1 && !force) {
        const std::vector<std::string> losses = Id3v1Losses(file);
        if (!losses.empty()) {
            std::string message = "an ID3v1 block would lose fields (--force writes it anyway):";
            for (const std::string& loss : losses) message += "\n  " + loss;
            return MessageFailure(message);
        }
    }
    // An empty value removes a field, so "--set NAME=" is a removal as well.
    if (!changed) return Failure{};
    return LibraryFailure(vlx_tag_save(file.get(), id3v1 ? 1 : 0));
}

}  // namespace vlxmeta
