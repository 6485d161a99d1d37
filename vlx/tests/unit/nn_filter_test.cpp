// CNNFilter against a reference written straight from the filter's
// definition, with one unbounded history instead of rolling arrays, and twin
// filters round-tripping under every kernel variant the processor has.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec/nn/nn_filter.h"

namespace {

int16_t Sat16(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : int16_t(v)); }

class ReferenceNN {
public:
    ReferenceNN(int32_t order, int32_t shift)
        : m_order(order), m_shift(shift), m_input(order, 0), m_steps(order, 0),
          m_coeff(order, 0) {}

    int32_t Compress(int32_t a) {
        int32_t out = int32_t(uint32_t(a) - uint32_t(Prediction()));
        Adapt(out > 0 ? -1 : (out < 0 ? 1 : 0));
        Push(a);
        return out;
    }

    int32_t Decompress(int32_t a) {
        int32_t prediction = Prediction();
        Adapt(a > 0 ? -1 : (a < 0 ? 1 : 0));
        int32_t out = int32_t(uint32_t(a) + uint32_t(prediction));
        Push(out);
        return out;
    }

    const std::vector<int16_t>& Coefficients() const { return m_coeff; }

private:
    int32_t Prediction() const {
        int64_t dot = 0;
        size_t base = m_input.size() - m_order;
        for (int32_t k = 0; k < m_order; k++) dot += int64_t(m_input[base + k]) * m_coeff[k];
        int64_t rounded = int64_t(int32_t(uint32_t(dot))) + (int64_t(1) << (m_shift - 1));
        return int32_t(uint32_t(rounded)) >> m_shift;
    }
    void Adapt(int32_t direction) {
        size_t base = m_steps.size() - m_order;
        for (int32_t k = 0; k < m_order; k++)
            m_coeff[k] = int16_t(uint16_t(m_coeff[k] + direction * m_steps[base + k]));
    }
    void Push(int32_t v) {
        m_input.push_back(Sat16(v));
        m_steps.push_back(v > 0 ? -4 : (v < 0 ? 4 : 0));
        size_t n = m_steps.size() - 1;
        m_steps[n - 4] = int16_t(m_steps[n - 4] >> 1);
        m_steps[n - 8] = int16_t(m_steps[n - 8] >> 1);
    }

    int32_t m_order, m_shift;
    std::vector<int16_t> m_input, m_steps, m_coeff;
};

// Sets RA, RC and RCA for the life of the object (null unsets) and restores
// the previous environment afterwards.
class KernelOverride {
public:
    KernelOverride(const char* ra, const char* rc, const char* rca) {
        const char* names[3] = {"RA", "RC", "RCA"};
        const char* values[3] = {ra, rc, rca};
        for (int i = 0; i < 3; i++) {
            const char* old = std::getenv(names[i]);
            m_had[i] = old != nullptr;
            if (old) m_old[i] = old;
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
    }
    ~KernelOverride() {
        const char* names[3] = {"RA", "RC", "RCA"};
        for (int i = 0; i < 3; i++) {
            if (m_had[i])
                setenv(names[i], m_old[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }

private:
    bool m_had[3];
    std::string m_old[3];
};

enum class Signal { Audio, FullScale, Huge, Silence, Bursts };

// Residual-like or sample-like values: a wandering tone with noise, full
// 16-bit noise, values far past 16 bits (saturation), silence, and silence
// broken by bursts of full-scale noise.
std::vector<int32_t> MakeSignal(Signal kind, size_t count, std::mt19937& rng) {
    std::vector<int32_t> v(count);
    std::uniform_int_distribution<int32_t> full(-32768, 32767);
    std::uniform_int_distribution<int32_t> huge(-(1 << 24), 1 << 24);
    std::uniform_int_distribution<int32_t> noise(-200, 200);
    double phase = 0;
    for (size_t i = 0; i < count; i++) {
        switch (kind) {
        case Signal::Audio:
            phase += 0.01 + 0.002 * (i % 300) / 300.0;
            v[i] = int32_t(12000 * std::sin(phase)) + noise(rng);
            break;
        case Signal::FullScale: v[i] = full(rng); break;
        case Signal::Huge:
            v[i] = (i % 97 == 0) ? (i % 2 ? INT32_MAX : INT32_MIN) : huge(rng);
            break;
        case Signal::Silence: v[i] = 0; break;
        case Signal::Bursts: v[i] = (i / 300) % 3 == 1 ? full(rng) : 0; break;
        }
    }
    return v;
}

const char* SignalName(Signal s) {
    switch (s) {
    case Signal::Audio: return "audio";
    case Signal::FullScale: return "full-scale noise";
    case Signal::Huge: return "beyond 16 bits";
    case Signal::Silence: return "silence";
    case Signal::Bursts: return "bursts";
    }
    return "?";
}

struct Config {
    int32_t order, shift;
};
const Config kConfigs[] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1024, 15}};
const Signal kSignals[] = {Signal::Audio, Signal::FullScale, Signal::Huge, Signal::Silence,
                           Signal::Bursts};

struct OverrideRow {
    const char *ra, *rc, *rca;
};
const OverrideRow kOverrides[] = {
    {nullptr, nullptr, nullptr},  // the processor's default choice
    {"0", "0", "0"},
    {"3", "3", "3"},
    {"8", "8", "8"},
    {"0", "7", "0"},
    {"8", "0", "3"},
};

}  // namespace

TEST(NNFilter, RejectsBadOrderAndShift) {
    const Config bad[] = {{24, 11}, {0, 11}, {-16, 11}, {8, 11}, {16, 0}, {16, 32}};
    for (const Config& c : bad) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " shift " + std::to_string(c.shift));
        try {
            CNNFilter filter(c.order, c.shift);
            ADD_FAILURE() << "constructed";
        } catch (int32_t code) {
            EXPECT_EQ(code, 1);
        }
    }
}

// Long runs (several roll-overs of the 512-sample arrays) under each kernel
// override must match the reference exactly, on both sides, and the twins
// must give back the input.
TEST(NNFilter, MatchesReferenceAndRoundTripsUnderEveryKernel) {
    const uint32_t seed = 7101;
    for (const OverrideRow& row : kOverrides) {
        KernelOverride env(row.ra, row.rc, row.rca);
        for (const Config& c : kConfigs) {
            for (Signal kind : kSignals) {
                std::mt19937 rng(seed);
                std::vector<int32_t> input = MakeSignal(kind, 3 * 512 + c.order + 37, rng);
                SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", RA/RC/RCA " +
                             (row.ra ? row.ra : "-") + "/" + (row.rc ? row.rc : "-") + "/" +
                             (row.rca ? row.rca : "-") + ", order " + std::to_string(c.order) +
                             ", " + SignalName(kind));
                CNNFilter encoder(c.order, c.shift), decoder(c.order, c.shift);
                ReferenceNN reference(c.order, c.shift), referenceDecoder(c.order, c.shift);
                for (size_t i = 0; i < input.size(); i++) {
                    int32_t residual = encoder.CompressSample(input[i]);
                    ASSERT_EQ(residual, reference.Compress(input[i])) << "sample " << i;
                    ASSERT_EQ(decoder.DecompressSample(residual), input[i]) << "sample " << i;
                    ASSERT_EQ(referenceDecoder.Decompress(residual), input[i]) << "sample " << i;
                }
                const std::vector<int16_t>& want = reference.Coefficients();
                EXPECT_EQ(std::vector<int16_t>(encoder.GetCoefficients(),
                                               encoder.GetCoefficients() + c.order),
                          want);
                EXPECT_EQ(std::vector<int16_t>(decoder.GetCoefficients(),
                                               decoder.GetCoefficients() + c.order),
                          want);
            }
        }
    }
}

// Inspecting the coefficients in the middle of a run (which settles the
// deferred training) must not change any later output.
TEST(NNFilter, InspectionDoesNotDisturbCompression) {
    const uint32_t seed = 7103;
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<int32_t> input = MakeSignal(Signal::Audio, 1500, rng);
    CNNFilter watched(32, 10), plain(32, 10);
    ReferenceNN reference(32, 10);
    for (size_t i = 0; i < input.size(); i++) {
        int32_t want = reference.Compress(input[i]);
        ASSERT_EQ(plain.CompressSample(input[i]), want) << i;
        ASSERT_EQ(watched.CompressSample(input[i]), want) << i;
        if (i % 7 == 3) {
            ASSERT_EQ(std::vector<int16_t>(watched.GetCoefficients(),
                                           watched.GetCoefficients() + 32),
                      reference.Coefficients())
                << i;
        }
    }
}

// Flush must leave no trace: a flushed filter behaves like a new one.
TEST(NNFilter, FlushRestoresFreshState) {
    const uint32_t seed = 7102;
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<int32_t> first = MakeSignal(Signal::Audio, 900, rng);
    std::vector<int32_t> second = MakeSignal(Signal::FullScale, 700, rng);
    CNNFilter used(256, 13);
    for (int32_t v : first) used.CompressSample(v);
    used.Flush();
    for (int32_t i = 0; i < 256; i++) ASSERT_EQ(used.GetCoefficients()[i], 0);
    CNNFilter fresh(256, 13);
    for (size_t i = 0; i < second.size(); i++)
        ASSERT_EQ(used.CompressSample(second[i]), fresh.CompressSample(second[i])) << i;
}

// The coefficients must be aligned for the aligned SSE2 accesses.
TEST(NNFilter, CoefficientsAreAligned) {
    for (const Config& c : kConfigs) {
        CNNFilter filter(c.order, c.shift);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(filter.GetCoefficients()) % NN_COEFFICIENT_ALIGN,
                  0u);
    }
}

// GetKernels names the routines that run: the AVX2 whole-sample and
// history routines exactly where all three chosen kernels are AVX2, and for
// order 16 both directions from the window copies, whichever direction ran
// last.
TEST(NNFilter, KernelsNameTheRoutinesThatRun) {
    struct Row {
        int32_t order;
        NNSampleRoutine compress, decompress;  // with all three kernels AVX2
    };
    const Row rows[] = {
        {16, NN_SAMPLE_RECENT_AVX2, NN_SAMPLE_RECENT_AVX2}, {32, NN_SAMPLE_SHORT_AVX2, NN_SAMPLE_SHORT_AVX2},
        {64, NN_SAMPLE_SHORT_AVX2, NN_SAMPLE_SHORT_AVX2},  {48, NN_SAMPLE_HISTORY, NN_SAMPLE_HISTORY},
        {256, NN_SAMPLE_HISTORY, NN_SAMPLE_HISTORY},       {1024, NN_SAMPLE_HISTORY, NN_SAMPLE_HISTORY},
    };
    for (const OverrideRow& env_row : kOverrides) {
        KernelOverride env(env_row.ra, env_row.rc, env_row.rca);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string("RA/RC/RCA ") + (env_row.ra ? env_row.ra : "-") + "/" +
                         (env_row.rc ? env_row.rc : "-") + "/" + (env_row.rca ? env_row.rca : "-") +
                         ", order " + std::to_string(row.order));
            CNNFilter filter(row.order, 11);
            const NNKernelSet chosen = filter.GetKernels().steps;
            const bool avx2 = chosen.adaptVariant == NN_KERNEL_AVX2 &&
                              chosen.dotVariant == NN_KERNEL_AVX2 &&
                              chosen.dotAdaptVariant == NN_KERNEL_AVX2;
            const NNSampleRoutine fresh = avx2 ? row.compress : NN_SAMPLE_STEPS;
            const NNSampleRoutine fresh_decompress = avx2 ? row.decompress : NN_SAMPLE_STEPS;
            EXPECT_EQ(filter.GetKernels().compress, fresh);
            EXPECT_EQ(filter.GetKernels().decompress, fresh_decompress);
            filter.CompressSample(300);
            EXPECT_EQ(filter.GetKernels().compress, fresh);
            filter.DecompressSample(-7);
            EXPECT_EQ(filter.GetKernels().compress, fresh);
            EXPECT_EQ(filter.GetKernels().decompress, fresh_decompress);
            filter.CompressSample(300);
            EXPECT_EQ(filter.GetKernels().compress, fresh);
            filter.Flush();
            EXPECT_EQ(filter.GetKernels().compress, fresh);
            EXPECT_EQ(filter.GetKernels().decompress, avx2 ? row.decompress : NN_SAMPLE_STEPS);
        }
    }
    // An AVX2 processor runs the AVX2 routines unless told otherwise.
    KernelOverride none(nullptr, nullptr, nullptr);
    const bool processor_avx2 = CurrentNNProcessor().avx2;
    EXPECT_EQ(CNNFilter(16, 11).GetKernels().compress,
              processor_avx2 ? NN_SAMPLE_RECENT_AVX2 : NN_SAMPLE_STEPS);
    EXPECT_EQ(CNNFilter(256, 13).GetKernels().decompress,
              processor_avx2 ? NN_SAMPLE_HISTORY : NN_SAMPLE_STEPS);
}

// One filter used in both directions in turn, across copy-downs and a
// Flush: order 16 keeps vector copies of its window, which each direction
// must leave current for the other, and a deferred training must be
// settled before a decompression step.
TEST(NNFilter, DirectionsInTurnMatchReference) {
    const uint32_t seed = 7104;
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<int32_t> input = MakeSignal(Signal::Audio, 4000, rng);
    for (int32_t order : {16, 32}) {
        CNNFilter filter(order, 11);
        ReferenceNN reference(order, 11);
        // Stretches of compression, decompression, compression, ... with
        // lengths past the 512 spare places of the history.
        const size_t stretches[] = {700, 90, 600, 1, 1, 333, 900, 50};
        size_t i = 0;
        bool compress = true;
        for (size_t length : stretches) {
            for (size_t n = 0; n < length && i < input.size(); n++, i++) {
                const int32_t want = compress ? reference.Compress(input[i])
                                              : reference.Decompress(input[i] / 4);
                const int32_t got = compress ? filter.CompressSample(input[i])
                                             : filter.DecompressSample(input[i] / 4);
                ASSERT_EQ(got, want) << "order " << order << " sample " << i;
            }
            compress = !compress;
        }
        filter.Flush();
        ReferenceNN fresh(order, 11);
        for (; i < input.size(); i++)
            ASSERT_EQ(filter.CompressSample(input[i]), fresh.Compress(input[i]))
                << "order " << order << " after flush, sample " << i;
    }
}
