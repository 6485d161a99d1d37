// The properties come from vlx_get_properties; the frame count follows from
// the format's frame size, and the peak is measured by decoding, since the
// library hands out neither. One table of (key, label, value) rows feeds
// both output forms, so they never disagree.
#include "meta_info.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace vlxmeta {
namespace {

// Blocks decoded per call while measuring the peak: a whole frame of the
// current format, so each call decodes one frame's worth.
constexpr int32_t PEAK_PIECE_BLOCKS = 294912 / 8;

// Levels are round thousands from 1000 to 6000, so 3000 picks index 2, "high". A value such as
// 3500 fails the remainder test, and 0 or 7000 fails the range test. Both tests together keep the
// index inside the six names.
const char* LevelName(int32_t level) {
    static const char* const NAMES[] = {"fast", "normal", "high", "extra high", "insane", "braindead"};
    return level % 1000 == 0 && level >= 1000 && level <= 6000 ? NAMES[level / 1000 - 1] : "unknown";
}

const char* TagKindName(int32_t kind) {
    switch (kind) {
    case VLX_TAG_EXTENSIBLE: return "extensible";
    case VLX_TAG_ID3V1: return "id3v1";
    default: return "none";
    }
}

// Compares the last four characters in lower case, so "A.ORL" counts as a link. The contents of
// the file play no part. The cast to unsigned char is needed because tolower is undefined for
// negative char values, which bytes above 127 can be.
bool IsLinkName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".orl";
}

// Samples are little-endian. 8-bit samples are unsigned around 128, so byte 0 gives 128. 16-bit
// samples are widened to 32 bits before the absolute value is taken, so -32768 gives 32768 without
// overflow.
int32_t SampleMagnitude(const unsigned char* sample, int32_t bytes) {
    switch (bytes) {
    case 1: return std::abs(static_cast<int32_t>(sample[0]) - 128);
    case 2: return std::abs(static_cast<int32_t>(static_cast<int16_t>(sample[0] | sample[1] << 8)));
    default: {
        // The three bytes go into the top of a 32-bit word so that the sample's sign bit lands on
        // the word's sign bit, and the shift back down by 8 then extends it. Bytes FF FF FF become
        // 0xFFFFFF00, then -1, with a magnitude of 1.
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(sample[0]) << 8 |
                                                   static_cast<uint32_t>(sample[1]) << 16 |
                                                   static_cast<uint32_t>(sample[2]) << 24) >> 8;
        return std::abs(value);
    }
    }
}

// "m:ss.mmm" (or "h:mm:ss.mmm") of `blocks` at `rate`, cut toward zero.
std::string ClockText(int64_t blocks, int32_t rate) {
    // The product is taken in 64 bits before the division, which keeps the milliseconds: 100000
    // blocks at 44100 give 2267 ms, shown as "0:02.267". A rate of zero or less gives 0 instead of
    // a division by zero.
    const int64_t ms = rate > 0 ? blocks * 1000 / rate : 0;
    const int64_t hours = ms / 3600000;
    const int64_t minutes = ms / 60000 % 60;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, hours,
                      minutes, ms / 1000 % 60, ms % 1000);
    else
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%03" PRId64, minutes,
                      ms / 1000 % 60, ms % 1000);
    return text;
}

std::string Number(int64_t value) { return std::to_string(value); }

struct Row {
    const char* key;
    const char* label;
    std::string value;  // the script form
    // Left empty when both forms are the same; PrintInfo then shows the value to the reader too.
    std::string text;   // the reader's form, when it says more than the value
};

}  // namespace

int32_t BlocksPerFrame(int32_t version) { return version >= 3950 ? 294912 : 73728; }

// Decodes piece by piece into one reused buffer, so memory use does not grow with the length of
// the audio. The result is written after the last piece, so a failure leaves *peak as it was.
Failure MeasurePeak(const MetaFile& file, int32_t* peak) {
    const vlx_properties& p = file.properties();
    const int32_t bytes = p.bits_per_sample / 8;
    std::vector<unsigned char> pcm(static_cast<size_t>(PEAK_PIECE_BLOCKS) * p.block_align);
    int32_t best = 0;
    for (int32_t first = 0; first < p.total_blocks;) {
        int32_t decoded = 0;
        // The last piece is cut so that the request never runs past the end of the audio.
        const int32_t want = std::min(PEAK_PIECE_BLOCKS, p.total_blocks - first);
        const int32_t error = vlx_decode_blocks(file.get(), first, want, pcm.data(), &decoded);
        if (error != VLX_OK) return LibraryFailure(error);
        // Success without any block would repeat the same position forever, so it ends the loop as
        // a read error.
        if (decoded <= 0) return LibraryFailure(VLX_ERROR_IO_READ);
        // Channels are interleaved, so blocks times channels counts the single samples, and the
        // peak is the largest over all channels together.
        const size_t samples = static_cast<size_t>(decoded) * p.channels;
        for (size_t i = 0; i < samples; i++)
            best = std::max(best, SampleMagnitude(&pcm[i * bytes], bytes));
        // Advances by what was decoded, not by what was asked for, so a short answer is continued
        // at the next block without a gap.
        first += decoded;
    }
    *peak = best;
    return Failure{};
}

Failure PrintInfo(const MetaFile& file, const std::string& name, bool script, std::FILE* out) {
    const vlx_properties& p = file.properties();
    int32_t peak = 0;
    // Measured before the first line is printed, so a file that fails to decode leaves nothing on
    // `out`.
    Failure failure = MeasurePeak(file, &peak);
    if (failure.failed()) return failure;
    const int32_t per_frame = BlocksPerFrame(p.format_version);
    // Rounds up so that a partly filled last frame counts: with 294912 blocks per frame, 294913
    // blocks make 2 frames and 0 blocks make 0. The sum is done in 64 bits because a large block
    // count plus the frame size could pass the 32-bit limit.
    const int64_t frames = (static_cast<int64_t>(p.total_blocks) + per_frame - 1) / per_frame;
    struct stat status {};
    // A file that cannot be measured is reported as -1 and does not fail the whole listing.
    const int64_t file_bytes = stat(name.c_str(), &status) == 0 ? status.st_size : -1;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%" PRId64 ".%03" PRId64,
                  static_cast<int64_t>(p.length_ms) / 1000, static_cast<int64_t>(p.length_ms) % 1000);
    const char* layout = p.channels == 1 ? "mono" : p.channels == 2 ? "stereo" : "channels";
    // Full scale is the magnitude of the most negative sample, so the percentage cannot exceed
    // 100. A 16-bit peak of 16384 reads as 50.0%.
    const int32_t full_scale = p.bits_per_sample == 8 ? 128 : p.bits_per_sample == 16 ? 32768 : 8388608;
    char peak_text[64];
    std::snprintf(peak_text, sizeof peak_text, "%d (%.1f%% of full scale)", peak,
                  100.0 * peak / full_scale);

    const std::vector<Row> rows = {
        {"file", "file", name, ""},
        {"format", "format", IsLinkName(name) ? "link" : "compressed",
         IsLinkName(name) ? "link file (a range of blocks of another file)" : "compressed audio file"},
        {"version", "format version", Number(p.format_version), ""},
        {"level", "level", Number(p.level), Number(p.level) + " (" + LevelName(p.level) + ")"},
        {"sample_rate", "sample rate", Number(p.sample_rate), Number(p.sample_rate) + " Hz"},
        {"channels", "channels", Number(p.channels), Number(p.channels) + " (" + layout + ")"},
        {"bits_per_sample", "bits per sample", Number(p.bits_per_sample), ""},
        {"samples", "samples", Number(p.total_blocks), Number(p.total_blocks) + " per channel"},
        {"duration", "duration", seconds, ClockText(p.total_blocks, p.sample_rate)},
        {"frames", "frames", Number(frames),
         Number(frames) + " of up to " + Number(per_frame) + " blocks"},
        {"peak", "peak", Number(peak), peak_text},
        {"tag", "tag", TagKindName(vlx_tag_kind(file.get())), ""},
        {"tag_fields", "tag fields", Number(vlx_tag_field_count(file.get())), ""},
        {"tag_bytes", "tag bytes", Number(p.tag_bytes), ""},
        {"wav_header_bytes", "WAV header bytes", Number(p.wav_header_bytes), ""},
        {"wav_data_bytes", "WAV data bytes",
         Number(static_cast<int64_t>(p.total_blocks) * p.block_align), ""},
        {"wav_trailer_bytes", "WAV trailer bytes", Number(p.wav_trailer_bytes), ""},
        {"file_bytes", "file bytes", Number(file_bytes), ""},
    };
    // Rows print in table order. The column is 18 characters wide because "WAV trailer bytes:",
    // the longest label with its colon, fills it exactly; a longer label would push its value out
    // of line.
    for (const Row& row : rows) {
        if (script)
            std::fprintf(out, "%s=%s\n", row.key, row.value.c_str());
        else
            std::fprintf(out, "%-18s %s\n", (std::string(row.label) + ":").c_str(),
                         (row.text.empty() ? row.value : row.text).c_str());
    }
    return Failure{};
}

}  // namespace vlxmeta
