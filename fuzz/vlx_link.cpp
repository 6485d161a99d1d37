// Parses arbitrary bytes as a link file. When the link names the image
// that this target keeps beside it, the stretch is also decoded and must
// be exactly the image's blocks between the clamped start and finish.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container/compressor_interface.h"
#include "container/decompressor_interface.h"
#include "io/error_codes.h"
#include "link/image_link.h"
#include "operations/decompressor_factory.h"
#include "vlx_harness.h"
#include "wav/wave_format.h"

using vlx_fuzz::check;

namespace {

constexpr int32_t image_blocks = 20000;
// Must agree with the format given to FillWaveFormat below: 2 channels of 2 bytes. The image thus
// holds 80000 bytes of audio.
constexpr int32_t image_align = 4;  // 16-bit stereo

// The image: a compressed file of known audio, written once per process.
const std::vector<uint8_t>& image_audio() {
    // A static local runs its initialiser on the first call only; later inputs reuse both the
    // audio and the file on disk.
    static const std::vector<uint8_t> audio = [] {
        std::vector<uint8_t> pcm(static_cast<size_t>(image_blocks) * image_align);
        // A fixed seed gives the same audio in every process, so a failure can be replayed.
        uint32_t noise = 12345;
        for (size_t i = 0; i < pcm.size(); ++i) {
            noise = noise * 1103515245u + 12345u;
            // A ramp that repeats every 64 blocks, plus noise of 0 to 15. The largest value is 63
            // * 3 + 15 = 204, so the cast loses nothing.
            pcm[i] = static_cast<uint8_t>((i / 4 % 64) * 3 + (noise >> 28));
        }
        WaveFormat format{};
        FillWaveFormat(&format, 44100, 16, 2);
        int32_t error = 0;
        std::unique_ptr<IORQCompress> compressor(CreateCompressor(&error));
        const std::string path = vlx_fuzz::scratch_path("image.orq");
        if (!compressor ||
            compressor->StartToFile(path.c_str(), &format, static_cast<int32_t>(pcm.size()),
                                    1000, nullptr, -1) != 0 ||
            compressor->AddData(pcm.data(), static_cast<int32_t>(pcm.size())) != 0 ||
            compressor->Finish(nullptr, 0, 0) != 0) {
            vlx_fuzz::fault("cannot write the link image");
        }
        return pcm;
    }();
    return audio;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Called first so that the image exists before a link to it is opened.
    const std::vector<uint8_t>& audio = image_audio();
    vlx_fuzz::ScratchFile file("link.orl", data, size);
    CImageLink link(file.path());
    const char* image = link.GetImageFileName();
    check(image != nullptr, "the image name is never null");
    const size_t length = std::strlen(image);
    // Strictly less, which leaves room for the terminator.
    check(length < CImageLink::IMAGE_NAME_BYTES, "the image name fits its field");
    check(std::strpbrk(image, "\r\n") == nullptr, "line ends are not part of the name");
    if (length == 0) {
        check(link.GetStartBlock() == 0 && link.GetFinishBlock() == 0, "an empty link");
        return 0;
    }
    if (vlx_fuzz::scratch_path("image.orq") != image) {
        return 0;  // other names could reach any file on this machine
    }

    int32_t error = -1;
    std::unique_ptr<IORQDecompress> decompressor(CreateDecompressor(file.path(), &error));
    check(decompressor != nullptr && error == ERROR_SUCCESS, "the link opens its image");
    int64_t start = link.GetStartBlock();
    int64_t finish = link.GetFinishBlock();
    // Limits start to 0..20000. Below, a negative finish means the end of the image, while a
    // finish of 0 stays 0. So -5 and -1 give all 20000 blocks, and 300 and 100 give none.
    start = start < 0 ? 0 : start > image_blocks ? image_blocks : start;
    finish = finish < 0 || finish >= image_blocks ? image_blocks : finish;
    const int64_t expected = finish > start ? finish - start : 0;
    check(decompressor->GetInfo(DECODE_RANGE_BLOCKS) == expected, "range length");

    // One block larger than the image, to hold the request for image_blocks + 1 below.
    std::vector<uint8_t> decoded(audio.size() + image_align);
    int32_t delivered = -1;
    // Asks for more than any stretch contains, so the decompressor itself has to stop at the
    // finish block.
    check(decompressor->GetData(decoded.data(), image_blocks + 1, &delivered) == 0,
          "the stretch decodes");
    check(delivered == expected, "blocks delivered");
    // With start clamped to 20000 the audio pointer is at most one past the end, and expected is
    // then 0, so nothing is read.
    check(std::memcmp(decoded.data(), audio.data() + start * image_align,
                      static_cast<size_t>(expected) * image_align) == 0,
          "the stretch is the image's blocks");
    return 0;
}
