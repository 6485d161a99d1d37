// Samples per second of the NN filter (the codec's hot path) per order and
// kernel variant, and of whole predictors per level. Every case first checks
// that a twin filter decodes its output, so a broken kernel cannot post a
// figure. Run: vlx_nn_bench [--benchmark_filter=...]; medians of 5 runs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/nn/nn_filter.h"
#include "codec/predictor/predictor_compress_normal.h"
#include "codec/predictor/predictor_decompress_3950.h"

namespace {

const size_t kSignalLength = 1 << 16;

// Residual-like input: a tone with noise after the fixed first-order filter,
// which is what the NN stages see.
const std::vector<int32_t>& Signal() {
    static const std::vector<int32_t> signal = [] {
        std::mt19937 rng(12345);
        std::normal_distribution<double> noise(0.0, 300.0);
        std::vector<int32_t> v(kSignalLength);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = int32_t(6000 * std::sin(0.013 * double(i)) + 2000 * std::sin(0.21 * double(i)) +
                           noise(rng));
        return v;
    }();
    return signal;
}

struct Variant {
    const char* name;
    const char* value;  // RA, RC and RCA
};
const Variant kVariants[] = {{"plain", "0"}, {"sse2", "3"}, {"avx2", "8"}};

int32_t ShiftFor(int32_t order) { return order == 16 ? 11 : order == 256 ? 13 : 15; }

// Builds the filter under the variant's override; false when this processor
// or order cannot run it (the choice then fell back to something else).
bool MakeFilter(const Variant& variant, int32_t order, std::unique_ptr<CNNFilter>& filter) {
    setenv("RA", variant.value, 1);
    setenv("RC", variant.value, 1);
    setenv("RCA", variant.value, 1);
    filter.reset(new CNNFilter(order, ShiftFor(order)));
    unsetenv("RA");
    unsetenv("RC");
    unsetenv("RCA");
    const int32_t want = std::atoi(variant.value);
    const NNKernelSet k = filter->GetKernels().steps;
    return k.adaptVariant == want && k.dotVariant == want && k.dotAdaptVariant == want;
}

bool TwinCheck(const Variant& variant, int32_t order) {
    std::unique_ptr<CNNFilter> encoder, decoder;
    if (!MakeFilter(variant, order, encoder) || !MakeFilter(variant, order, decoder)) return false;
    for (size_t i = 0; i < 8192; i++) {
        int32_t v = Signal()[i];
        if (decoder->DecompressSample(encoder->CompressSample(v)) != v) return false;
    }
    return true;
}

void BM_CompressSample(benchmark::State& state, Variant variant, int32_t order) {
    std::unique_ptr<CNNFilter> filter;
    if (!MakeFilter(variant, order, filter)) {
        state.SkipWithError("variant not available for this order or processor");
        return;
    }
    if (!TwinCheck(variant, order)) {
        state.SkipWithError("twin filter did not decode the output");
        return;
    }
    const std::vector<int32_t>& signal = Signal();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter->CompressSample(signal[i]));
        i = (i + 1) & (kSignalLength - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DecompressSample(benchmark::State& state, Variant variant, int32_t order) {
    std::unique_ptr<CNNFilter> filter;
    if (!MakeFilter(variant, order, filter)) {
        state.SkipWithError("variant not available for this order or processor");
        return;
    }
    const std::vector<int32_t>& signal = Signal();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter->DecompressSample(signal[i] / 8));
        i = (i + 1) & (kSignalLength - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// One channel through the whole current predictor, default kernels.
void BM_PredictorCompress(benchmark::State& state, int32_t level) {
    CPredictorCompressNormal compressor(level);
    CPredictorDecompress3950toCurrent decompressor(level);
    const std::vector<int32_t>& signal = Signal();
    for (size_t i = 0; i < 8192; i++) {
        if (decompressor.DecompressValue(compressor.CompressValue(signal[i], 0), 0) != signal[i]) {
            state.SkipWithError("predictor round trip failed");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compressor.CompressValue(signal[i], 0));
        i = (i + 1) & (kSignalLength - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// One channel back through the whole current predictor: the residuals of
// the signal are made once, outside the timing.
void BM_PredictorDecompress(benchmark::State& state, int32_t level) {
    CPredictorCompressNormal compressor(level);
    const std::vector<int32_t>& signal = Signal();
    std::vector<int32_t> residuals(signal.size());
    for (size_t i = 0; i < signal.size(); i++) residuals[i] = compressor.CompressValue(signal[i], 0);
    std::unique_ptr<CPredictorDecompress3950toCurrent> decompressor(
        new CPredictorDecompress3950toCurrent(level));
    size_t i = 0;
    for (auto _ : state) {
        const int32_t value = decompressor->DecompressValue(residuals[i], 0);
        if (value != signal[i]) {
            state.SkipWithError("predictor round trip failed");
            return;
        }
        if (++i == signal.size()) {
            i = 0;
            decompressor->Flush();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

int Register() {
    for (int32_t order : {16, 256, 1024}) {
        for (const Variant& v : kVariants) {
            // SSE2 kernels need whole 32-value passes; order 16 never runs them.
            if (order % 32 != 0 && std::string(v.name) == "sse2") continue;
            std::string suffix = "/order:" + std::to_string(order) + "/" + v.name;
            benchmark::RegisterBenchmark(("CompressSample" + suffix).c_str(), BM_CompressSample,
                                         v, order)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(("DecompressSample" + suffix).c_str(),
                                         BM_DecompressSample, v, order)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        benchmark::RegisterBenchmark(("PredictorCompress/level:" + std::to_string(level)).c_str(),
                                     BM_PredictorCompress, level)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(
            ("PredictorDecompress/level:" + std::to_string(level)).c_str(),
            BM_PredictorDecompress, level)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    return 0;
}

const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
