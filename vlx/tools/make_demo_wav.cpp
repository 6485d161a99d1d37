// Writes a deterministic PCM WAV file for demos and round-trip tests.
//
//   vlx_demo_wav OUT.wav [options]
//     --bits N          8, 16 (default) or 24
//     --channels N      1 or 2 (default)
//     --blocks N        audio length in blocks (default 8 s at the rate)
//     --rate N          sample rate (default 44100)
//     --seed N          noise seed (default 1)
//     --silence         digital silence instead of tones and noise
//     --mono-twin       both channels equal (stereo only)
//     --extra-chunks    a "LIST" chunk before "fmt " and an odd-sized chunk
//                       (with its pad byte) between "fmt " and "data"
//     --fmt18           an 18-byte "fmt " chunk (extra size 0)
//     --trailer N       N bytes after the audio data
//     --stream-size     write 0xFFFFFFFF as the "data" size, as streaming
//                       tools do
//
// The signal: a few tones that change every second, a slow sweep and a
// little noise from a fixed linear congruential generator, so the same
// arguments always give the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Options {
    int bits = 16;
    int channels = 2;
    long blocks = -1;
    long rate = 44100;
    uint32_t seed = 1;
    bool silence = false;
    bool twin = false;
    bool extra_chunks = false;
    bool fmt18 = false;
    long trailer = 0;
    bool stream_size = false;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// One sample in -1 .. 1 for channel `c` at block `i`.
double Signal(const Options& o, long i, int c, uint32_t& noise) {
    const double t = static_cast<double>(i) / static_cast<double>(o.rate);
    const int second = static_cast<int>(t);
    static const double NOTES[] = {220.0, 277.18, 329.63, 440.0, 554.37, 659.26, 880.0};
    const double f1 = NOTES[(second + c) % 7];
    const double f2 = NOTES[(second * 3 + 2) % 7] * 1.5;
    const double sweep = 100.0 + 50.0 * t;
    const double pi2 = 6.283185307179586;
    const double noise_value =
        (static_cast<double>(NextRandom(noise) >> 8) / 16777216.0 - 0.5) * 0.004;
    return 0.35 * std::sin(pi2 * f1 * t) + 0.2 * std::sin(pi2 * f2 * t + c) +
           0.1 * std::sin(pi2 * sweep * t) + noise_value;
}

void PutSample(std::vector<uint8_t>& out, int bits, double value) {
    if (value > 1.0) value = 1.0;
    if (value < -1.0) value = -1.0;
    if (bits == 8) {
        out.push_back(static_cast<uint8_t>(std::lround(value * 127.0) + 128));
    } else if (bits == 16) {
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0))));
    } else {
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 8388607.0)));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v >> 16));
    }
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(a, "--bits") && has_value) o.bits = std::atoi(argv[++i]);
        else if (!std::strcmp(a, "--channels") && has_value) o.channels = std::atoi(argv[++i]);
        else if (!std::strcmp(a, "--blocks") && has_value) o.blocks = std::atol(argv[++i]);
        else if (!std::strcmp(a, "--rate") && has_value) o.rate = std::atol(argv[++i]);
        else if (!std::strcmp(a, "--seed") && has_value) o.seed = static_cast<uint32_t>(std::atol(argv[++i]));
        else if (!std::strcmp(a, "--trailer") && has_value) o.trailer = std::atol(argv[++i]);
        else if (!std::strcmp(a, "--silence")) o.silence = true;
        else if (!std::strcmp(a, "--mono-twin")) o.twin = true;
        else if (!std::strcmp(a, "--extra-chunks")) o.extra_chunks = true;
        else if (!std::strcmp(a, "--fmt18")) o.fmt18 = true;
        else if (!std::strcmp(a, "--stream-size")) o.stream_size = true;
        else return false;
    }
    if (o.bits != 8 && o.bits != 16 && o.bits != 24) return false;
    if (o.channels != 1 && o.channels != 2) return false;
    if (o.rate <= 0 || o.trailer < 0) return false;
    if (o.blocks < 0) o.blocks = o.rate * 8;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc < 2 || !Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: vlx_demo_wav OUT.wav [--bits N] [--channels N] [--blocks N] "
                             "[--rate N] [--seed N] [--silence] [--mono-twin] [--extra-chunks] "
                             "[--fmt18] [--trailer N] [--stream-size]\n");
        return 2;
    }
    const uint32_t block_align = static_cast<uint32_t>(o.bits / 8 * o.channels);
    const uint32_t data_bytes = static_cast<uint32_t>(o.blocks) * block_align;

    std::vector<uint8_t> head;
    PutId(head, "RIFF");
    Put32(head, 0);  // patched below
    PutId(head, "WAVE");
    if (o.extra_chunks) {
        static const char INFO[] = "INFOISFTvlx demo generator";
        PutId(head, "LIST");
        Put32(head, sizeof INFO - 1);
        head.insert(head.end(), INFO, INFO + sizeof INFO - 1);
    }
    PutId(head, "fmt ");
    Put32(head, o.fmt18 ? 18 : 16);
    Put16(head, 1);
    Put16(head, static_cast<uint32_t>(o.channels));
    Put32(head, static_cast<uint32_t>(o.rate));
    Put32(head, static_cast<uint32_t>(o.rate) * block_align);
    Put16(head, block_align);
    Put16(head, static_cast<uint32_t>(o.bits));
    if (o.fmt18) Put16(head, 0);
    if (o.extra_chunks) {
        PutId(head, "odd ");
        Put32(head, 5);
        head.insert(head.end(), {'a', 'b', 'c', 'd', 'e', 0});
    }
    PutId(head, "data");
    Put32(head, o.stream_size ? 0xFFFFFFFFu : data_bytes);

    const uint32_t riff = static_cast<uint32_t>(head.size() - 8) + data_bytes +
                          static_cast<uint32_t>(o.trailer);
    for (int i = 0; i < 4; i++) head[4 + i] = static_cast<uint8_t>(riff >> (8 * i));

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    uint32_t noise = o.seed;
    std::vector<uint8_t> chunk;
    for (long i = 0; i < o.blocks && ok; i++) {
        double left = o.silence ? 0.0 : Signal(o, i, 0, noise);
        for (int c = 0; c < o.channels; c++) {
            const double v = o.silence ? 0.0 : (c == 0 || o.twin) ? left : Signal(o, i, c, noise);
            PutSample(chunk, o.bits, v);
        }
        if (chunk.size() >= 65536) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
            chunk.clear();
        }
    }
    if (ok && !chunk.empty()) ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    for (long i = 0; i < o.trailer && ok; i++) {
        // A recognisable trailer: a short chunk-like text, then counting bytes.
        ok = std::fputc(static_cast<int>((i * 7 + 3) & 0xFF), out) != EOF;
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "vlx_demo_wav: %s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
