// The decoder for versions 3930 to 3949, proven by round trips against a
// compressor written here from its stage 2: S(t) = x(t) - ((31 x(t-1)) >> 5),
// e = S(t) - ((sum coeff[i] w[i]) >> 9) over w = S(t-1) and three
// differences of S, training by the sign of e with a zero w counting as
// positive, then the level's NN filters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/predictor/predictor_decompress_3930.h"
#include "codec/predictor/predictor_nn_stack.h"

namespace {

int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t Mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

class OldCompressor {
public:
    explicit OldCompressor(int32_t level) : m_nn(level) {}

    int32_t Compress(int32_t x) {
        const int32_t s = Sub(x, Mul(31, m_lastInput) >> 5);
        m_lastInput = x;
        const int32_t w[4] = {m_s[0], Sub(m_s[0], m_s[1]), Sub(m_s[1], m_s[2]),
                              Sub(m_s[2], m_s[3])};
        int32_t prediction = 0;
        for (int i = 0; i < 4; i++) prediction = Add(prediction, Mul(m_coeff[i], w[i]));
        const int32_t e = Sub(s, prediction >> 9);
        const int32_t direction = (e > 0) - (e < 0);
        for (int i = 0; i < 4; i++) m_coeff[i] = Add(m_coeff[i], direction * (w[i] < 0 ? -1 : 1));
        m_s[3] = m_s[2];
        m_s[2] = m_s[1];
        m_s[1] = m_s[0];
        m_s[0] = s;
        return m_nn.Compress(e);
    }

    const int32_t* Coeff() const { return m_coeff; }

private:
    int32_t m_s[4] = {0, 0, 0, 0};
    int32_t m_coeff[4] = {360, 317, -109, 98};
    int32_t m_lastInput = 0;
    CPredictorNNStack m_nn;
};

}  // namespace

TEST(PredictorOldDecoder, RoundTripsEveryLevelIgnoringCrossValues) {
    const uint32_t seed = 7401;
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        for (int32_t bits : {8, 16, 24}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", level " + std::to_string(level) +
                         ", " + std::to_string(bits) + "-bit");
            std::mt19937 rng(seed);
            const int32_t max = (1 << (bits - 1)) - 1;
            std::uniform_int_distribution<int32_t> full(-max - 1, max);
            std::uniform_int_distribution<int32_t> cross(INT32_MIN, INT32_MAX);
            OldCompressor compressor(level);
            CPredictorDecompressNormal3930to3950 decompressor(level);
            for (int32_t frame = 0; frame < 2; frame++) {
                if (frame == 1) {
                    compressor = OldCompressor(level);
                    EXPECT_EQ(decompressor.Flush(), 0);
                }
                for (int32_t t = 0; t < 2100; t++) {
                    // Tone, then full-scale noise, then silence, then extremes.
                    int32_t x;
                    if (t < 800)
                        x = int32_t(0.8 * max * std::sin(0.02 * t)) + full(rng) / 256;
                    else if (t < 1300)
                        x = full(rng);
                    else if (t < 1700)
                        x = 0;
                    else
                        x = t % 2 ? max : -max - 1;
                    int32_t residual = compressor.Compress(x);
                    ASSERT_EQ(decompressor.DecompressValue(residual, cross(rng)), x)
                        << "frame " << frame << ", t " << t;
                }
                for (int i = 0; i < 4; i++)
                    EXPECT_EQ(decompressor.GetCoeff()[i], compressor.Coeff()[i]) << i;
            }
        }
    }
}

// A zero difference counts as positive: from the frame start (all w = 0) a
// positive residual raises every coefficient by one, a negative one lowers
// all four. The current predictor would leave them.
TEST(PredictorOldDecoder, ZeroDifferenceCountsAsPositive) {
    CPredictorDecompressNormal3930to3950 up(1000), down(1000);
    EXPECT_EQ(up.DecompressValue(5, 0), 5);
    EXPECT_EQ(down.DecompressValue(-5, 0), -5);
    const int32_t initial[4] = {360, 317, -109, 98};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(up.GetCoeff()[i], initial[i] + 1) << i;
        EXPECT_EQ(down.GetCoeff()[i], initial[i] - 1) << i;
    }
}
