// Twin predictors give back every value: at every level, for 8-, 16- and
// 24-bit material, coded alone or as the X/Y pair of a stereo frame with
// its cross values, across frame restarts and history roll-overs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/predictor/predictor_compress_normal.h"
#include "codec/predictor/predictor_decompress_3950.h"
#include "codec/predictor/predictor_levels.h"
#include "codec/predictor/predictor_nn_stack.h"

namespace {

// Each kind strains the predictors differently: smooth input, noise, jumps across the full range,
// zeros, and switches between zeros and noise.
enum class Signal { Tone, FullScale, Extremes, Silence, Bursts };

const char* SignalName(Signal s) {
    switch (s) {
    case Signal::Tone: return "tone";
    case Signal::FullScale: return "full-scale noise";
    case Signal::Extremes: return "extremes";
    case Signal::Silence: return "silence";
    case Signal::Bursts: return "bursts";
    }
    return "?";
}

// One channel of PCM samples of `bits` bits.
std::vector<int32_t> MakeChannel(Signal kind, int32_t bits, size_t count, double freq,
                                 std::mt19937& rng) {
    // For 8 bits this gives -128 to 127, the signed range even though 8-bit PCM is stored
    // unsigned.
    const int32_t max = (1 << (bits - 1)) - 1;
    const int32_t min = -max - 1;
    std::uniform_int_distribution<int32_t> full(min, max);
    // The division scales the noise with the sample size; the added 1 keeps some noise at 8 bits,
    // where max / 64 is 1 and the range is -2 to 2.
    std::uniform_int_distribution<int32_t> noise(-(max / 64) - 1, max / 64 + 1);
    std::vector<int32_t> v(count);
    for (size_t i = 0; i < count; i++) {
        switch (kind) {
        case Signal::Tone: {
            double s = 0.9 * max * std::sin(freq * double(i)) + noise(rng);
            v[i] = std::max(min, std::min(max, int32_t(s)));
            break;
        }
        case Signal::FullScale: v[i] = full(rng); break;
        case Signal::Extremes:
            // Repeats every six samples: min, min + 1, min, max - 1, max, max - 1. The small step
            // inside each group keeps neighbours from being equal, and the jump between groups
            // spans nearly the whole range.
            v[i] = (i / 3) % 2 ? max - int32_t(i % 2) : min + int32_t(i % 2);
            break;
        case Signal::Silence: v[i] = 0; break;
        // Samples 0 to 399 are zero, 400 to 799 noise, and so on, so the predictors must adapt at
        // each edge.
        case Signal::Bursts: v[i] = (i / 400) % 2 ? full(rng) : 0; break;
        }
    }
    return v;
}

const Signal kSignals[] = {Signal::Tone, Signal::FullScale, Signal::Extremes, Signal::Silence,
                           Signal::Bursts};
const int32_t kBits[] = {8, 16, 24};
// Longer than 512 + 1024, so every rolling history turns over.
const size_t kFrame = 2100;

std::string Trace(uint32_t seed, int32_t level, int32_t bits, Signal kind) {
    return "seed " + std::to_string(seed) + ", level " + std::to_string(level) + ", " +
           std::to_string(bits) + "-bit, " + SignalName(kind);
}

}  // namespace

TEST(PredictorRoundTrip, MonoEveryLevel) {
    const uint32_t seed = 7301;
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        // One pair serves all bit depths and signals of a level, so anything a Flush fails to
        // reset would carry over into the next frame.
        CPredictorCompressNormal compressor(level);
        CPredictorDecompress3950toCurrent decompressor(level);
        for (int32_t bits : kBits) {
            for (Signal kind : kSignals) {
                SCOPED_TRACE(Trace(seed, level, bits, kind));
                // Seeded anew for each combination, so a failing one can be repeated from its
                // trace alone.
                std::mt19937 rng(seed);
                std::vector<int32_t> x = MakeChannel(kind, bits, kFrame, 0.031, rng);
                // Each signal is a new frame for the same objects.
                EXPECT_EQ(compressor.Flush(), 0);
                // Both sides must restart at the same sample. Their adaptive state is kept equal
                // only by equal history, so a Flush on one side alone would make them drift apart.
                EXPECT_EQ(decompressor.Flush(), 0);
                for (size_t t = 0; t < x.size(); t++) {
                    int32_t residual = compressor.CompressValue(x[t], 0);
                    // ASSERT rather than EXPECT, because a wrong value enters the decoder's
                    // history and would spoil the values after it.
                    ASSERT_EQ(decompressor.DecompressValue(residual, 0), x[t]) << "t " << t;
                }
            }
        }
    }
}

// X and Y as the channel preparation forms them from L and R; Y's cross value
// is the previous X, X's the current Y - the order the frame encoder uses.
TEST(PredictorRoundTrip, StereoWithCrossValues) {
    const uint32_t seed = 7302;
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        for (int32_t bits : kBits) {
            for (Signal kind : kSignals) {
                SCOPED_TRACE(Trace(seed, level, bits, kind));
                std::mt19937 rng(seed);
                std::vector<int32_t> left = MakeChannel(kind, bits, kFrame, 0.023, rng);
                std::vector<int32_t> right = MakeChannel(kind, bits, kFrame, 0.041, rng);
                std::vector<int32_t> x(kFrame), y(kFrame);
                for (size_t t = 0; t < kFrame; t++) {
                    // y needs one bit more than the samples. The halving truncates toward zero:
                    // left 10 and right 7 give y = -3, y / 2 = -1 and x = 9.
                    y[t] = right[t] - left[t];
                    x[t] = left[t] + y[t] / 2;
                }
                // Each channel has its own predictor on each side, made fresh for each signal, so
                // no Flush is needed here.
                CPredictorCompressNormal cx(level), cy(level);
                CPredictorDecompress3950toCurrent dx(level), dy(level);
                // The encoder takes the previous X from the source, the decoder from its own
                // output, so the decoder uses nothing that a real stream would not give it. Both
                // start at zero.
                int32_t lastX = 0, decodedLastX = 0;
                for (size_t t = 0; t < kFrame; t++) {
                    // Y goes first with the X of the step before, since lastX is updated only
                    // after both calls. The decoder must keep this order: X needs the Y that was
                    // just decoded.
                    int32_t ry = cy.CompressValue(y[t], lastX);
                    int32_t rx = cx.CompressValue(x[t], y[t]);
                    lastX = x[t];
                    int32_t gotY = dy.DecompressValue(ry, decodedLastX);
                    int32_t gotX = dx.DecompressValue(rx, gotY);
                    decodedLastX = gotX;
                    ASSERT_EQ(gotY, y[t]) << "t " << t;
                    ASSERT_EQ(gotX, x[t]) << "t " << t;
                }
            }
        }
    }
}

// Values far outside any PCM range: every stage-2 product and the stage-1
// term wrap at 32 bits, identically on both sides.
TEST(PredictorRoundTrip, WrapsBeyondSampleRanges) {
    const uint32_t seed = 7303;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // By the table in FilterStages these levels have no, two and three NN filters.
    for (int32_t level : {1000, 4000, 6000}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", level " + std::to_string(level));
        CPredictorCompressNormal compressor(level);
        CPredictorDecompress3950toCurrent decompressor(level);
        for (int32_t t = 0; t < 1500; t++) {
            // Every fifth value is an end of the 32-bit range: t = 0 gives INT32_MIN, t = 5 gives
            // INT32_MAX, t = 10 INT32_MIN again. The cross value b is random at each step and
            // equal on both sides.
            int32_t a = t % 5 == 0 ? (t % 2 ? INT32_MAX : INT32_MIN) : any(rng);
            int32_t b = any(rng);
            int32_t residual = compressor.CompressValue(a, b);
            ASSERT_EQ(decompressor.DecompressValue(residual, b), a) << "t " << t;
        }
    }
}

// The stages of each level, NN1 first.
TEST(PredictorLevels, FilterStages) {
    // Each entry is an order and a shift. Rows with fewer than three stages are filled with zeros,
    // which are not compared because the loop below stops at counts[i].
    const int32_t expected[6][3][2] = {
        {},
        {{16, 11}},
        {{64, 11}},
        {{256, 13}, {32, 10}},
        {{1024, 15}, {256, 13}},
        {{1024, 15}, {256, 13}, {16, 11}},
    };
    const int32_t counts[6] = {0, 1, 1, 2, 2, 3};
    for (int32_t i = 0; i < 6; i++) {
        const int32_t level = 1000 * (i + 1);
        SCOPED_TRACE("level " + std::to_string(level));
        PredictorLevel config = GetPredictorLevel(level);
        ASSERT_EQ(config.count, counts[i]);
        CPredictorNNStack stack(level);
        ASSERT_EQ(stack.GetCount(), counts[i]);
        for (int32_t k = 0; k < counts[i]; k++) {
            EXPECT_EQ(config.filters[k].order, expected[i][k][0]);
            EXPECT_EQ(config.filters[k].shift, expected[i][k][1]);
            EXPECT_EQ(stack.GetFilter(k).GetOrder(), expected[i][k][0]);
        }
    }
    // Below the first level, between two levels and past the last one.
    EXPECT_FALSE(IsValidCompressionLevel(0));
    EXPECT_FALSE(IsValidCompressionLevel(6500));
    EXPECT_FALSE(IsValidCompressionLevel(7000));
}
