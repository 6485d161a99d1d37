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

// Draws words with equal chance and ends about one in nine with a newline. The seed is fixed and
// the standard defines the output of mt19937, so each run sorts the same bytes.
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
    // The loop stops at or past n, so the last word may be cut to give exactly n bytes.
    text.resize(n);
    return text;
}

// May return fewer than n bytes when the file is shorter, so callers must take their lengths from
// the result and not from the size they asked for. A file that cannot be opened ends the program,
// since figures for other data would mislead.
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
    // n is the length of the block itself and does not count the room added below; it is what the
    // transforms are given.
    block_buffer(const bytes& block, uint32_t order) : data(block), n(uint32_t(block.size())) {
        // For order 6 and a block of 1703936 bytes the buffer has 1703943. The added bytes start
        // as zero.
        data.resize(block.size() + order + 1);
    }
};

// Sorts the block in place and returns the index that the inverse needs along with the sorted
// bytes. Order 0 stands for the unlimited sort and order 4 has a routine of its own; other orders
// go to the general one.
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
        // The transform overwrites its input, so without a fresh copy the second iteration would
        // sort data already transformed. The clock is stopped so that the copy is not counted.
        state.PauseTiming();
        std::memcpy(work.data.data(), block.data(), block.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(transform(work.data.data(), work.n, order));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

// Times the whole inverse on a block sorted once beforehand. Sorting and counting stay outside the
// loop and are not measured.
void inverse(benchmark::State& state) {
    const uint32_t order = uint32_t(state.range(0));
    const bytes block = sample(sample_size(order));
    block_buffer sorted(block, order);
    const uint32_t index = transform(sorted.data.data(), sorted.n, order);
    // Occurrences of each byte value, which the inverse takes as input. The transform only
    // reorders bytes, so the sorted block has the counts of the original: "banana" gives a 3, n 2
    // and b 1 either way.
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
    // Compared once after the loop, so the check costs no measured time; it sees the output of the
    // last iteration.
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
    // One set of work areas serves all iterations and is released after the loop, while the walk
    // description starts empty each time.
    sort_work_areas work{};
    for (auto _ : state) {
        unsort_pending_walk walk{};
        if (unsort_block_prepare(sorted.data.data(), sorted.n, index, counts, order, work, walk) != qelp_status::ok) {
            state.SkipWithError("the table is refused");
            // SkipWithError does not leave the loop by itself. Breaking rather than returning also
            // lets the work areas be released below.
            break;
        }
        benchmark::DoNotOptimize(walk.successors);
    }
    sort_work_release(work);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

// Two consecutive blocks of the sample file at order k, their tables
// built once: the walks made one after the other (paired = 0) or beside
// each other (paired = 1), as a worker would make them with two blocks in
// hand. Bytes are the two blocks'.
void walks(benchmark::State& state) {
    const uint32_t order = uint32_t(state.range(0));
    const bool paired = state.range(1) != 0;
    const bytes both = sample(2 * default_block);
    // Both blocks must have the same length, because the paired walk is given a single length for
    // the two. An odd total drops its last byte: 9 bytes make two blocks of 4.
    const size_t half = both.size() / 2;
    const bytes first(both.begin(), both.begin() + long(half));
    const bytes second(both.begin() + long(half), both.begin() + long(2 * half));
    block_buffer a(first, order);
    block_buffer b(second, order);
    const uint32_t index_a = transform(a.data.data(), a.n, order);
    const uint32_t index_b = transform(b.data.data(), b.n, order);
    // Each block has its own areas because both successor tables are in use at the same time
    // during the walks.
    sort_work_areas work_a{};
    sort_work_areas work_b{};
    bytes out_a(a.n);
    bytes out_b(b.n);
    bool restored = true;
    for (auto _ : state) {
        // The tables are rebuilt in every iteration while the clock is stopped, so the time
        // reported is that of the walks alone.
        state.PauseTiming();
        unsort_pending_walk walk_a{};
        unsort_pending_walk walk_b{};
        bool built = unsort_block_prepare(a.data.data(), a.n, index_a, nullptr, order, work_a, walk_a) ==
                         qelp_status::ok &&
                     unsort_block_prepare(b.data.data(), b.n, index_b, nullptr, order, work_b, walk_b) ==
                         qelp_status::ok;
        // Resumed before the result is tested, so the pause is closed on the failing path too.
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("the table is refused");
            break;
        }
        if (paired) {
            // A chain gathers what one walk needs: its output, its successor table, the block
            // length and the starting row. The pair must report the full length a.n to count as
            // restored.
            unsort_chain chain_a{out_a.data(), walk_a.successors, a.n, index_a};
            unsort_chain chain_b{out_b.data(), walk_b.successors, b.n, index_b};
            restored = unsort_walk_pair(chain_a, chain_b, a.n) == a.n;
        } else {
            // The walk takes its row by pointer, so it gets a copy; index_a and index_b must keep
            // their values for the next iteration.
            uint32_t row_a = index_a;
            uint32_t row_b = index_b;
            restored = unsort_walk(out_a.data(), a.n, &row_a, a.n, walk_a.successors) == a.n &&
                       unsort_walk(out_b.data(), b.n, &row_b, b.n, walk_b.successors) == b.n;
        }
        benchmark::DoNotOptimize(out_a.data());
        benchmark::DoNotOptimize(out_b.data());
    }
    // The walks reporting full length is not proof of the right bytes, so both outputs are also
    // compared with the blocks they came from. A refused table ends up here as well.
    if (!restored || out_a != first || out_b != second) {
        state.SkipWithError("the walks do not restore the blocks");
    }
    // Reached on the failing path too, since the loop is left by break.
    sort_work_release(work_a);
    sort_work_release(work_b);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.n + b.n));
}

}  // namespace

// Each Arg is an order, and through sample_size it also sets the block length: order 0 runs on
// 4096000 bytes and the others on 1703936, so compare them by throughput rather than by time per
// iteration.
BENCHMARK(forward)->Arg(3)->Arg(4)->Arg(6)->Arg(16)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(inverse)->Arg(3)->Arg(4)->Arg(6)->Arg(16)->Arg(0)->Unit(benchmark::kMillisecond);
// Order 0 is left out because inverse sends it to unsort_block_unlimited, not to the limited-order
// inverse whose table is measured here.
BENCHMARK(inverse_table)->Arg(3)->Arg(4)->Arg(6)->Arg(16)->Unit(benchmark::kMillisecond);
// The product makes four runs: orders 6 and 4, each with separate and with paired walks. The names
// label the two arguments in the results.
BENCHMARK(walks)->ArgsProduct({{6, 4}, {0, 1}})->ArgNames({"order", "paired"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
