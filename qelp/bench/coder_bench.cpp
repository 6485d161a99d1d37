// Encoding and decoding of sorted blocks by the run coder, through memory,
// the way the block pipeline calls it.
//
// The sample is the first block (1.7 MB) of the file named by
// QELP_BENCH_FILE, sorted at orders 4, 6 and 0 once before timing; without the
// variable a fixed pseudo-text stands in (fixed seed, so runs compare).
//
//   QELP_BENCH_FILE=some.txt ./qelp_coder_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "coder/run_coder.h"
#include "sort/sort.h"
#include "unit/test_rig.h"
#include "common/byte_io.h"

namespace {

constexpr size_t sample_size = 1700000;

std::vector<uint8_t> pseudo_text() {
    static const char* const words[] = {"the", "and", "of", "to", "that", "in", "he",
                                        "shall", "unto", "for", "i", "his", "a", "lord",
                                        "they", "be", "is", "him", "not", "them"};
    std::mt19937 rng(12345);
    std::vector<uint8_t> text;
    while (text.size() < sample_size) {
        const char* w = words[rng() % 20];
        text.insert(text.end(), w, w + std::strlen(w));
        text.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    text.resize(sample_size);
    return text;
}

std::vector<uint8_t> load_sample() {
    const char* path = std::getenv("QELP_BENCH_FILE");
    if (path == nullptr) {
        return pseudo_text();
    }
    std::vector<uint8_t> data(sample_size);
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
    data.resize(std::fread(data.data(), 1, sample_size, f));
    std::fclose(f);
    return data;
}

struct sample {
    std::vector<uint8_t> sorted;   // n bytes, then room for the run scan sentinel
    std::vector<uint8_t> encoded;  // the coder's stream of the sorted block
    uint32_t n = 0;
};

// The sorted block is copied first: the run scan writes a sentinel behind it.
void encode_sorted(const sample& s, std::vector<uint8_t>* out, std::vector<uint8_t>* scratch) {
    scratch->assign(s.sorted.begin(), s.sorted.end());
    uint8_t record_mode = 0x01;
    io_set_output_memory(out);
    start_block_coding(st, 11, &record_mode);
    encode_block_runs(st, scratch->data(), s.n);
    finish_block_coding(st);
    io_flush_output();
    io_reset();
}

const sample& sorted_sample(int order) {
    static sample samples[3];
    sample& s = samples[order == 4 ? 0 : order == 0 ? 2 : 1];
    if (s.n == 0) {
        std::vector<uint8_t> data = load_sample();
        s.n = static_cast<uint32_t>(data.size());
        data.resize(data.size() + 8);
        uint32_t index = 0;
        if (order == 4) {
            sort_block_order4(data.data(), s.n, &index);
        } else if (order == 0) {
            sort_block_unlimited(data.data(), s.n, &index);
        } else {
            sort_block(data.data(), s.n, &index, static_cast<uint32_t>(order));
        }
        s.sorted = data;
        std::vector<uint8_t> scratch;
        encode_sorted(s, &s.encoded, &scratch);
    }
    return s;
}

void BM_EncodeRuns(benchmark::State& state) {
    const sample& s = sorted_sample(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    std::vector<uint8_t> scratch;
    out.reserve(s.encoded.size() + 65536);
    for (auto _ : state) {
        out.clear();
        encode_sorted(s, &out, &scratch);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != s.encoded) {
        state.SkipWithError("encoding changed between runs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.n);
}

void BM_DecodeRuns(benchmark::State& state) {
    const sample& s = sorted_sample(static_cast<int>(state.range(0)));
    std::vector<uint8_t> block(s.n);
    for (auto _ : state) {
        uint32_t counts[256] = {};
        uint8_t record_mode = 0;
        io_set_input_memory(s.encoded.data(), s.encoded.size());
        start_block_coding(st, -1, &record_mode);
        if (!decode_block_runs(st, block.data(), s.n, counts)) {
            state.SkipWithError("decoder rejected its own stream");
        }
        finish_block_coding(st);
        io_reset();
        benchmark::DoNotOptimize(counts);
    }
    if (std::memcmp(block.data(), s.sorted.data(), s.n) != 0) {
        state.SkipWithError("decoded block differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.n);
}

}  // namespace

BENCHMARK(BM_EncodeRuns)->Arg(4)->Arg(6)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRuns)->Arg(4)->Arg(6)->Arg(0)->Unit(benchmark::kMillisecond);
