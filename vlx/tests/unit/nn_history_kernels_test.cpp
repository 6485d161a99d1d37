// The history kernels must equal the step-history kernels fed with the steps
// the filter would have stored for the same inputs, and the AVX2 forms must
// equal the plain ones, wrap-around of the 16-bit coefficients included.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/nn/nn_history_kernels.h"
#include "codec/nn/nn_kernels.h"
#include "codec/nn/nn_kernels_choice.h"

namespace {

// The steps the filter stores for `inputs`, halved as each later one
// arrives: -4 * sign, then >> 1 when 4 and when 8 places back.
std::vector<int16_t> StepsOf(const std::vector<int16_t>& inputs) {
    std::vector<int16_t> steps;
    for (int16_t v : inputs) {
        steps.push_back(int16_t(v > 0 ? -4 : (v < 0 ? 4 : 0)));
        const size_t n = steps.size() - 1;
        if (n >= 4) steps[n - 4] = int16_t(steps[n - 4] >> 1);
        if (n >= 8) steps[n - 8] = int16_t(steps[n - 8] >> 1);
    }
    return steps;
}

struct Case {
    int32_t n;
    bool extremes;  // inputs and coefficients at the 16-bit limits
};

const Case kCases[] = {{16, false}, {32, false}, {48, true}, {256, false}, {1024, true}};

// Inputs with a fair share of zeros; coefficients near the limits when
// `extremes`, so that the adaptation wraps.
void Fill(const Case& c, std::mt19937& rng, std::vector<int16_t>& inputs,
          std::vector<int16_t>& coefficients) {
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> pick(0, 3);
    inputs.assign(c.n + 1, 0);
    for (auto& v : inputs) {
        const int k = pick(rng);
        v = int16_t(k == 0 ? 0 : (c.extremes && k == 1 ? (any(rng) < 0 ? -32768 : 32767)
                                                        : any(rng)));
    }
    coefficients.assign(c.n, 0);
    for (auto& v : coefficients)
        v = int16_t(c.extremes ? (any(rng) < 0 ? -32768 + pick(rng) : 32767 - pick(rng))
                               : any(rng) / 8);
}

}  // namespace

TEST(NNHistoryKernels, EqualStepHistoryKernelsAndAgreeAcrossVariants) {
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    const bool avx2 = CurrentNNProcessor().avx2;
    for (const Case& c : kCases) {
        for (int32_t sign : {-1, 0, 1}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", n " + std::to_string(c.n) +
                         ", sign " + std::to_string(sign));
            std::vector<int16_t> inputs, start;
            Fill(c, rng, inputs, start);
            const std::vector<int16_t> steps = StepsOf(inputs);
            // The window of the newest n inputs, and the one a place older.
            const int16_t* window = inputs.data() + 1;
            const int16_t* older = inputs.data();
            const int32_t direction = -sign;

            std::vector<int16_t> got = start;
            HistoryAdaptPlain(got.data(), older, sign, c.n);
            // The older window's steps as they were before the newest input
            // arrived and halved two of them.
            const std::vector<int16_t> olderSteps =
                StepsOf(std::vector<int16_t>(inputs.begin(), inputs.end() - 1));
            std::vector<int16_t> want = start;
            AdaptCoefficientsPlain(want.data(), olderSteps.data(), direction, c.n);
            EXPECT_EQ(got, want) << "adapt";

            // The window's steps with every halving of its inputs done.
            const std::vector<int16_t> windowSteps(steps.begin() + 1, steps.end());
            std::vector<int16_t> wantDotAdapt = start;
            const int32_t wantDot = DotProductAndAdaptPlain(window, wantDotAdapt.data(),
                                                            windowSteps.data(), direction, c.n);
            std::vector<int16_t> wantAdaptDot = start;
            const int32_t wantFused = AdaptAndDotProductPlain(
                window, wantAdaptDot.data(), olderSteps.data(), direction, c.n);

            std::vector<int16_t> plainDotAdapt = start;
            std::vector<int16_t> plainAdaptDot = start;
            EXPECT_EQ(HistoryDotAdaptPlain(window, plainDotAdapt.data(), sign, c.n), wantDot);
            EXPECT_EQ(plainDotAdapt, wantDotAdapt);
            EXPECT_EQ(HistoryAdaptDotPlain(window, plainAdaptDot.data(), sign, c.n), wantFused);
            EXPECT_EQ(plainAdaptDot, wantAdaptDot);

            if (!avx2) continue;
            std::vector<int16_t> fastAdapt = start;
            HistoryAdaptAVX2(fastAdapt.data(), older, sign, c.n);
            EXPECT_EQ(fastAdapt, got) << "avx2 adapt";
            std::vector<int16_t> fastDotAdapt = start;
            EXPECT_EQ(HistoryDotAdaptAVX2(window, fastDotAdapt.data(), sign, c.n), wantDot);
            EXPECT_EQ(fastDotAdapt, wantDotAdapt) << "avx2 dot-adapt";
            std::vector<int16_t> fastAdaptDot = start;
            EXPECT_EQ(HistoryAdaptDotAVX2(window, fastAdaptDot.data(), sign, c.n), wantFused);
            EXPECT_EQ(fastAdaptDot, wantAdaptDot) << "avx2 adapt-dot";
        }
    }
}
