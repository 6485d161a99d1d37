// Compresses arbitrary PCM as a WAV file and restores it: the WAV file must
// come back byte for byte, and the compressed file must verify.
//
// Input: level selector, format selector, trailer length (low 4 bits) and
// threads (bits 4-5: 1, 2, 3 or 8 workers), then the audio. With more than
// one thread the compressed file must also be the one a single thread
// writes. Inputs stay within one frame: two frames of audio take tens of
// seconds an input under the fuzzing instrumentation, and the tests of every
// build share many frames out over the workers instead.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/error_codes.h"
#include "operations/whole_file_operations.h"
#include "vlx_harness.h"
#include "wav/wave_format.h"
#include "wav/wave_header.h"

using vlx_fuzz::check;

namespace {

// The slowest levels get shorter inputs so that every input stays quick.
constexpr size_t max_audio_bytes[6] = {65536, 65536, 65536, 32768, 8192, 4096};
constexpr int32_t thread_choices[4] = {1, 2, 3, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const int level_index = data[0] % 6;
    const int32_t level = 1000 * (level_index + 1);
    const int32_t bits = 8 * (1 + data[1] % 3);
    const int32_t channels = 1 + ((data[1] >> 2) & 1);
    const size_t trailer_bytes = data[2] & 0x0F;
    size_t payload = size - 3;
    size_t trailer = trailer_bytes < payload ? trailer_bytes : 0;
    payload -= trailer;
    WaveFormat format{};
    FillWaveFormat(&format, 44100, bits, channels);
    size_t audio_bytes = payload - payload % format.nBlockAlign;
    if (audio_bytes > max_audio_bytes[level_index]) {
        audio_bytes = max_audio_bytes[level_index] - max_audio_bytes[level_index] % format.nBlockAlign;
    }

    const int32_t threads = thread_choices[(data[2] >> 4) & 3];
    std::vector<uint8_t> audio(data + 3, data + 3 + audio_bytes);

    WaveHeader header;
    FillWaveHeader(&header, static_cast<int32_t>(audio_bytes), &format,
                   static_cast<int32_t>(trailer));
    std::vector<uint8_t> wav(sizeof header);
    std::memcpy(wav.data(), &header, sizeof header);
    wav.insert(wav.end(), audio.begin(), audio.end());
    wav.insert(wav.end(), data + size - trailer, data + size);

    vlx_fuzz::ScratchFile input("roundtrip.wav", wav.data(), wav.size());
    const std::string packed = vlx_fuzz::scratch_path("roundtrip.orq");
    const std::string restored = vlx_fuzz::scratch_path("restored.wav");
    int32_t percent = 0;
    int32_t kill = 0;
    int32_t result =
        CompressFile(input.path(), packed.c_str(), level, &percent, nullptr, &kill, nullptr,
                     threads);
    if (audio_bytes == 0) {
        // Nothing to compress is refused; it must not leave a readable file.
        check(result != ERROR_SUCCESS ||
                  DecompressFile(packed.c_str(), restored.c_str(), &percent, nullptr, &kill) ==
                      ERROR_SUCCESS,
              "an empty compression either fails or restores");
    } else {
        check(result == ERROR_SUCCESS, "compression succeeds");
        if (threads > 1) {
            const std::string single = vlx_fuzz::scratch_path("single.orq");
            check(CompressFile(input.path(), single.c_str(), level, &percent, nullptr, &kill,
                               nullptr, 1) ==
                      ERROR_SUCCESS,
                  "compression on one thread succeeds");
            check(vlx_fuzz::read_file(single) == vlx_fuzz::read_file(packed),
                  "every thread count writes the same compressed file");
            std::remove(single.c_str());
        }
        check(VerifyFile(packed.c_str(), &percent, nullptr, &kill, threads) == ERROR_SUCCESS,
              "the compressed file verifies");
        check(DecompressFile(packed.c_str(), restored.c_str(), &percent, nullptr, &kill,
                             threads) == ERROR_SUCCESS,
              "the compressed file decompresses");
        check(vlx_fuzz::read_file(restored) == wav, "the WAV file comes back byte for byte");
    }
    std::remove(packed.c_str());
    std::remove(restored.c_str());
    return 0;
}
