// Worked examples of the NN filter, traced by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec/nn/nn_filter.h"

// A fresh filter predicts 0: dot = 0 and (0 + 2^(shift-1)) >> shift = 0.
TEST(NNFilterGolden, FreshFilterPassesFirstInput) {
    const int32_t configs[][2] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1024, 15}};
    for (const auto& c : configs) {
        for (int32_t a : {1, -1, 0, 12345, -100000, INT32_MAX, INT32_MIN}) {
            CNNFilter filter(c[0], c[1]);
            EXPECT_EQ(filter.CompressSample(a), a) << "order " << c[0] << " input " << a;
            CNNFilter twin(c[0], c[1]);
            EXPECT_EQ(twin.DecompressSample(a), a) << "order " << c[0] << " input " << a;
        }
    }
}

// Order 16, shift 11, the input 100000 over and over. It is stored as 32767
// with the step -4 of the unsaturated value:
//   t0: dot 0                    -> 100000; steps all 0, no change
//   t1: dot 0                    -> 100000; c[15] -= -4 -> 4
//   t2: dot 32767*4 = 131068     -> 100000 - (132092 >> 11) = 99936;
//       c[14] = 4, c[15] = 8
//   t3: dot 32767*12 = 393204    -> 100000 - (394228 >> 11) = 99808
// Without saturation t2 would subtract (400000 + 1024) >> 11 = 195.
TEST(NNFilterGolden, SaturatedHistoryUnsaturatedStep) {
    CNNFilter filter(16, 11);
    const int32_t expected[] = {100000, 100000, 99936, 99808};
    for (int32_t t = 0; t < 4; t++) EXPECT_EQ(filter.CompressSample(100000), expected[t]) << t;
    const int16_t* c = filter.GetCoefficients();
    // t3 subtracted the steps once more; the three stored steps are all
    // still -4 (the first is halved only when the fifth arrives).
    EXPECT_EQ(c[15], 12);
    EXPECT_EQ(c[14], 8);
    EXPECT_EQ(c[13], 4);
    for (int32_t k = 0; k < 13; k++) EXPECT_EQ(c[k], 0) << k;

    CNNFilter twin(16, 11);
    for (int32_t t = 0; t < 4; t++) EXPECT_EQ(twin.DecompressSample(expected[t]), 100000) << t;
}

// A zero input stores step 0 while older steps keep decaying on their own
// schedule; a zero output does not adapt.
TEST(NNFilterGolden, ZeroInputStoresZeroStep) {
    CNNFilter filter(16, 11);
    const int32_t inputs[] = {100000, 5, 0, 0, 0};
    // t1: output 5 (dot 0), c[15] = 4 from the t0 step.
    // t2: dot = 32767*c[14] + 5*c[15] = 20 -> 0 - ((20 + 1024) >> 11) = 0;
    //     direction 0, no change.
    // t3, t4: dots 32767*c[13] + 5*c[14] + 0*c[15] = 0 -> 0.
    const int32_t expected[] = {100000, 5, 0, 0, 0};
    for (int32_t t = 0; t < 5; t++) EXPECT_EQ(filter.CompressSample(inputs[t]), expected[t]) << t;
    const int16_t* c = filter.GetCoefficients();
    EXPECT_EQ(c[15], 4);
    for (int32_t k = 0; k < 15; k++) EXPECT_EQ(c[k], 0) << k;
    // t5: input -1, dot 0, output -1, direction +1: the coefficients add the
    // steps of lags 1..5: 0, 0, 0 (the zeros), -4 (the 5, not yet halved:
    // halving happens after the adaptation) and -2 (the 100000, halved when
    // the step four places after it was stored).
    EXPECT_EQ(filter.CompressSample(-1), -1);
    c = filter.GetCoefficients();
    EXPECT_EQ(c[15], 4);
    EXPECT_EQ(c[14], 0);
    EXPECT_EQ(c[13], 0);
    EXPECT_EQ(c[12], -4);
    EXPECT_EQ(c[11], -2);
    for (int32_t k = 0; k < 11; k++) EXPECT_EQ(c[k], 0) << k;
}

// Forcing the straight dot-product loop and the plain fused kernel must not
// change a single output.
TEST(NNFilterGolden, OverrideRc7Rca0MatchesDefaults) {
    const uint32_t seed = 7201;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(-40000, 40000);
    std::vector<int32_t> input(4000);
    for (int32_t& v : input) v = any(rng);

    std::vector<int32_t> defaults, overridden;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            setenv("RC", "7", 1);
            setenv("RCA", "0", 1);
        }
        CNNFilter filter(1024, 15), twin(1024, 15);
        std::vector<int32_t>& out = pass == 0 ? defaults : overridden;
        for (int32_t v : input) {
            out.push_back(filter.CompressSample(v));
            ASSERT_EQ(twin.DecompressSample(out.back()), v);
        }
        if (pass == 1) {
            // Kernels of two variants run on the step history.
            EXPECT_EQ(filter.GetKernels().steps.dotVariant, 7);
            EXPECT_EQ(filter.GetKernels().compress, NN_SAMPLE_STEPS);
            EXPECT_EQ(twin.GetKernels().steps.dotAdaptVariant, 0);
            EXPECT_EQ(twin.GetKernels().decompress, NN_SAMPLE_STEPS);
            unsetenv("RC");
            unsetenv("RCA");
        }
    }
    EXPECT_EQ(defaults, overridden) << "seed " << seed;
}
