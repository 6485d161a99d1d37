// The block-sorting transforms and their inverses alone, through memory.
//
// The sample is the start of the file named by QELP_BENCH_FILE: 1.7 MB (the
// default block) for the limited orders, 4.1 MB (the largest block) for
// order 0. Without the variable a fixed-seed pseudo-text stands in.
//
//   QELP_BENCH_FILE=some.txt ./qelp_sort_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "sort/sort.h"
#include "unit/test_rig.h"

namespace {

constexpr size_t default_block = 1703936;  // -b17
constexpr size_t largest_block = 4096000;  // -b41

using bytes = std::vector<uint8_t>;

bytes pseudo_text(size_t n) {
    static const char* const words[] = {"in", "the", "beginning", "was", "word", "and",
                                        "light", "upon", "waters", "darkness", "day", "night"};
    std::mt19937 rng(2024);
    bytes text;
    while (text.size() < n) {
        const char* w = words[rng() % 12];
        text.insert(text.end(), w, w + std::strlen(w));
        text.push_back(rng() % 9 == 0 ? '\n' : ' ');
    }
    text.resize(n);
    return text;
}

bytes sample(size_t n) {
    const char* path = std::getenv("QELP_BENCH_FILE");
    if (path == nullptr) {
        return pseudo_text(n);
    }
    bytes data(n);
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
    data.resize(std::fread(data.data(), 1, n, f));
    std::fclose(f);
    return data;
}

// A block in a buffer with the room behind it that the pipeline gives.
struct block_buffer {
    bytes data;
    uint32_t n;
    block_buffer(const bytes& block, uint32_t order) : data(block), n(uint32_t(block.size())) {
        data.resize(block.size() + order + 1);
    }
};

uint32_t transform(uint8_t* buffer, uint32_t n, uint32_t order) {
    uint32_t index = 0;
    if (order == 0) {
        sort_block_unlimited(buffer, n, &index);
    } else if (order == 4) {
        sort_block_order4(buffer, n, &index);
    } else {
        sort_block(buffer, n, &index, order);
    }
    return index;
}

size_t sample_size(uint32_t order) { return order == 0 ? largest_block : default_block; }

void forward(benchmark::State& state) {
    const uint32_t order = uint32_t(state.range(0));
    const bytes block = sample(sample_size(order));
    block_buffer work(block, order);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data.data(), block.data(), block.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(transform(work.data.data(), work.n, order));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

void inverse(benchmark::State& state) {
    const uint32_t order = uint32_t(state.range(0));
    const bytes block = sample(sample_size(order));
    block_buffer sorted(block, order);
    const uint32_t index = transform(sorted.data.data(), sorted.n, order);
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < sorted.n; ++i) {
        ++counts[sorted.data[i]];
    }
    bytes restored(block.size());
    for (auto _ : state) {
        if (order == 0) {
            unsort_block_unlimited(sorted.data.data(), restored.data(), sorted.n, index, counts);
        } else {
            unsort_block(sorted.data.data(), restored.data(), sorted.n, index, counts, order);
        }
        benchmark::DoNotOptimize(restored.data());
    }
    if (restored != block) {
        state.SkipWithError("inverse does not restore the block");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

// The limited-order inverse up to its walk: groups and successor table,
// the block's first stage after its runs. The walk's own cost is that of
// inverse/k less this.
void inverse_table(benchmark::State& state) {
    const uint32_t order = uint32_t(state.range(0));
    const bytes block = sample(sample_size(order));
    block_buffer sorted(block, order);
    const uint32_t index = transform(sorted.data.data(), sorted.n, order);
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < sorted.n; ++i) {
        ++counts[sorted.data[i]];
    }
    sort_work_areas work{};
    for (auto _ : state) {
        unsort_pending_walk walk{};
        if (unsort_block_prepare(sorted.data.data(), sorted.n, index, counts, order, work, walk) != qelp_status::ok) {
            state.SkipWithError("the table is refused");
            break;
        }
        benchmark::DoNotOptimize(walk.successors);
    }
    sort_work_release(work);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

}  // namespace

BENCHMARK(forward)->Arg(3)->Arg(4)->Arg(6)->Arg(16)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(inverse)->Arg(3)->Arg(4)->Arg(6)->Arg(16)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(inverse_table)->Arg(3)->Arg(4)->Arg(6)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
