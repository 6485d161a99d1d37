// Throughput of the residual coder (writer and reader over memory, on
// seeded residuals shaped like a predictor's output) and of whole-file
// decoding of a compressed file into memory. Every case checks its result
// before it is timed; each figure is the fastest and the median of the
// runs, so the noise of a shared machine shows.
// Run: vlx_residual_bench [compressed file] [runs]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "codec/bits/bit_array.h"
#include "codec/bits/unbit_array.h"
#include "container/decompressor_interface.h"
#include "io/cio.h"
#include "operations/decompressor_factory.h"

namespace {

// Append-only memory file for the writer and the reader.
class MemoryFile : public CIO {
public:
    std::vector<uint8_t> data;
    // Read cursor only: Read and Seek move it and Tell reports it, while Write appends to the data
    // wherever the cursor stands.
    uint32_t position = 0;

    int32_t Open(const char*) override { return 0; }
    int32_t Close() override { return 0; }
    int32_t Read(void* buffer, uint32_t count, uint32_t* got) override {
        // A read beyond the end is cut short, not refused: with 10 bytes left and 16 asked for, 10
        // are copied, got becomes 10 and the result is still 0.
        const uint32_t left = static_cast<uint32_t>(data.size()) - position;
        const uint32_t n = count < left ? count : left;
        std::memcpy(buffer, data.data() + position, n);
        position += n;
        if (got) *got = n;
        return 0;
    }
    int32_t Write(const void* buffer, uint32_t count, uint32_t* put) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + count);
        if (put) *put = count;
        return 0;
    }
    // Origin 0 is absolute; any other origin counts from the current position, so there is no seek
    // relative to the end.
    int32_t Seek(int32_t distance, int32_t origin) override {
        position = static_cast<uint32_t>(origin == 0 ? distance : static_cast<int32_t>(position) + distance);
        return 0;
    }
    int32_t Create(const char*) override { return 0; }
    int32_t Delete() override { return 0; }
    int32_t Truncate() override { return 0; }
    int32_t Tell() override { return static_cast<int32_t>(position); }
    int32_t GetSize() override { return static_cast<int32_t>(data.size()); }
    int32_t GetName(char* buffer) override {
        buffer[0] = 0;
        return 0;
    }
};

// Fastest and median seconds of `runs` calls.
void Report(const char* name, double items, int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // After sorting, index 0 is the fastest run and, with the default 15 runs, index 7 is the
    // median. An even count takes the upper of the two middle runs. A median of 20 ms for
    // 4,000,000 items prints as 200.0 M/s.
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-28s min %8.2f ms  median %8.2f ms  %7.1f M/s (median)\n", name, times[0] * 1e3,
                median * 1e3, items / median / 1e6);
}

// Two channels of Laplacian residuals whose scale drifts like music's.
std::vector<int32_t> MakeResiduals(size_t count) {
    // The fixed seed repeats the same residuals in each run of a build, so its figures can be
    // compared.
    std::mt19937 rng(20261222);
    std::exponential_distribution<double> magnitude(1.0);
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        // The scale starts at 340 and swings between 40 and 640, one full swing taking about
        // 251,000 values, which keeps the adaptive states moving.
        const double scale = 40.0 + 600.0 * (0.5 + 0.5 * std::sin(static_cast<double>(i) / 40000.0));
        const double v = magnitude(rng) * scale;
        // A random sign on an exponential magnitude gives the two-sided Laplacian shape. The cast
        // drops the fraction, so magnitudes below 1 become 0.
        values[i] = static_cast<int32_t>(rng() & 1 ? v : -v);
    }
    return values;
}

// Replaces the file's contents with one complete stream, using a separate state for each channel.
// The range coder has to be ended before WriteOut(true), which hands over what is still buffered.
// Clearing the vector keeps its capacity, so timed repeats after the first call do not pay for its
// growth.
bool Encode(const std::vector<int32_t>& values, MemoryFile& file) {
    file.data.clear();
    CBitArray writer(&file);
    ResidualState states[2];
    writer.ResetState(states[0]);
    writer.ResetState(states[1]);
    writer.BeginRangeEncoding();
    if (writer.EncodeInterleaved<2>(values.data(), static_cast<uint32_t>(values.size()), states) != 0)
        return false;
    writer.EndRangeEncoding();
    return writer.WriteOut(true) == 0;
}

// The size of out decides how many values are decoded, so it must match what Encode was given.
// Reader and states are new in each call, which lets the timing loop repeat it on the same file.
void Decode(MemoryFile& file, std::vector<int32_t>& out) {
    CUnBitArray reader;
    reader.Init(&file, CUnBitArray::DEFAULT_BUFFER_BYTES, 3990);
    reader.SeekAndFill(0, 0);
    ResidualState states[2];
    reader.ResetState(states[0]);
    reader.ResetState(states[1]);
    reader.BeginRangeDecoding();
    // Pieces of 2048 are even, so each call covers whole channel pairs. The states carry over
    // between pieces: 4,000,000 values take 1953 full pieces and a last one of 256.
    for (size_t first = 0; first < out.size(); first += 2048) {
        const size_t n = std::min<size_t>(2048, out.size() - first);
        reader.DecodeInterleaved<2>(out.data() + first, static_cast<uint32_t>(n), states);
    }
}

// Decodes the whole file; the byte count, or -1 on a failure.
int64_t DecodeFile(const char* name, std::vector<uint8_t>& buffer) {
    int32_t error = 0;
    // The decompressor is created inside the function, so a timed run includes opening the file as
    // well as decoding it.
    std::unique_ptr<IORQDecompress> decompressor(CreateDecompressor(name, &error));
    if (!decompressor || error != 0) return -1;
    const int32_t align = static_cast<int32_t>(decompressor->GetInfo(INFO_BLOCK_ALIGN));
    const int32_t blocks = 9216;
    // Room for one request of 9216 blocks, 36,864 bytes at 4 bytes a block. Each request
    // overwrites the last; only the byte count is kept.
    buffer.resize(static_cast<size_t>(align) * blocks);
    int64_t total = 0;
    for (;;) {
        int32_t got = 0;
        if (decompressor->GetData(buffer.data(), blocks, &got) != 0) return -1;
        if (got <= 0) break;
        total += static_cast<int64_t>(got) * align;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    const std::vector<int32_t> values = MakeResiduals(4000000);
    MemoryFile file;
    std::vector<int32_t> decoded(values.size());
    // This first pass is the check: the timed calls below ignore Encode's result and compare
    // nothing. Decoding is timed on the stream left by the last timed encode, made from the same
    // values.
    if (!Encode(values, file)) return 1;
    Decode(file, decoded);
    if (decoded != values) {
        std::fprintf(stderr, "residual round trip failed\n");
        return 1;
    }
    std::printf("%zu residuals, %.2f bits each\n", values.size(), 8.0 * file.data.size() / values.size());
    Report("encode residuals", static_cast<double>(values.size()), runs, [&] { Encode(values, file); });
    Report("decode residuals", static_cast<double>(values.size()), runs, [&] { Decode(file, decoded); });

    // An empty first argument skips the file case, which lets a run count be given without a file.
    if (argc > 1 && argv[1][0] != 0) {
        std::vector<uint8_t> buffer;
        // An untimed decode proves that the file decodes and supplies the byte count, so the rate
        // printed below is in millions of PCM bytes per second.
        const int64_t bytes = DecodeFile(argv[1], buffer);
        if (bytes < 0) {
            std::fprintf(stderr, "%s does not decode\n", argv[1]);
            return 1;
        }
        Report("decode file (PCM bytes)", static_cast<double>(bytes), runs, [&] { DecodeFile(argv[1], buffer); });
    }
    return 0;
}
