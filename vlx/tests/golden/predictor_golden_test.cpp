// Worked examples of the predictors.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codec/predictor/predictor_compress_normal.h"
#include "codec/predictor/predictor_decompress_3930.h"
#include "codec/predictor/predictor_decompress_3950.h"

// Constant 1000 from the frame start, cross value 0, level 1000:
//   t0: F = 1000, all P = 0           -> residual 1000, no adaptation
//   t1: F = 1000 - (31000 >> 5) = 32, P0 = P1 = 1000
//       -> 32 - ((360*1000 + 317*1000) >> 10) = 32 - 661 = -629
//       e < 0, so coeffA -= sign(P): 359, 316, -109, 98
TEST(PredictorGolden, Level1000ConstantInput) {
    CPredictorCompressNormal compressor(1000);
    EXPECT_EQ(compressor.CompressValue(1000, 0), 1000);
    EXPECT_EQ(compressor.CompressValue(1000, 0), -629);
    const int32_t coeffA[4] = {359, 316, -109, 98};
    for (int i = 0; i < 4; i++) EXPECT_EQ(compressor.GetCoeffA()[i], coeffA[i]) << i;
    for (int j = 0; j < 5; j++) EXPECT_EQ(compressor.GetCoeffB()[j], 0) << j;

    CPredictorDecompress3950toCurrent decompressor(1000);
    EXPECT_EQ(decompressor.DecompressValue(1000, 0), 1000);
    EXPECT_EQ(decompressor.DecompressValue(-629, 0), 1000);
    for (int i = 0; i < 4; i++) EXPECT_EQ(decompressor.GetCoeffA()[i], coeffA[i]) << i;

    // Flush returns 0 and starts the frame over.
    EXPECT_EQ(compressor.Flush(), 0);
    EXPECT_EQ(compressor.CompressValue(1000, 0), 1000);
    EXPECT_EQ(compressor.CompressValue(1000, 0), -629);
}

// Cross values 1000, 1000 with x = 5, 5 at level 1000:
//   t0: F = 5, G = 1000, Q0 = Q1 = 1000, coeffB still 0 -> residual 5;
//       e > 0 raises coeffB[0] and coeffB[1] to 1
//   t1: F = 5 - (155 >> 5) = 1, G = 1000 - 968 = 32;
//       P = 5, 5, 0, 0 -> predA = 3385;
//       Q = 32, 32 - 1000, 1000 - 0, 0, 0 -> predB = 32 - 968 = -936;
//       e = 1 - ((3385 + (-936 >> 1)) >> 10) = 1 - 2 = -1;
//       coeffA 359, 316, -109, 98; coeffB 0, 2, -1, 0, 0
TEST(PredictorGolden, CrossTermWithConstantCrossValue) {
    CPredictorCompressNormal compressor(1000);
    EXPECT_EQ(compressor.CompressValue(5, 1000), 5);
    EXPECT_EQ(compressor.CompressValue(5, 1000), -1);
    const int32_t coeffA[4] = {359, 316, -109, 98};
    const int32_t coeffB[5] = {0, 2, -1, 0, 0};
    CPredictorDecompress3950toCurrent decompressor(1000);
    EXPECT_EQ(decompressor.DecompressValue(5, 1000), 5);
    EXPECT_EQ(decompressor.DecompressValue(-1, 1000), 5);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(compressor.GetCoeffA()[i], coeffA[i]) << i;
        EXPECT_EQ(decompressor.GetCoeffA()[i], coeffA[i]) << i;
    }
    for (int j = 0; j < 5; j++) {
        EXPECT_EQ(compressor.GetCoeffB()[j], coeffB[j]) << j;
        EXPECT_EQ(decompressor.GetCoeffB()[j], coeffB[j]) << j;
    }
}

// The older decoder at level 1000, residuals 5 then 0:
//   t0: S = 5, output 5; all w are 0 and count as positive: coeff + 1
//   t1: w = 5, 5, 0, 0 -> (361*5 + 318*5) >> 9 = 3395 >> 9 = 6 = S;
//       output 6 + ((31*5) >> 5) = 10; a = 0 leaves the coefficients
TEST(PredictorGolden, OlderDecoderStageTwo) {
    CPredictorDecompressNormal3930to3950 decompressor(1000);
    EXPECT_EQ(decompressor.DecompressValue(5, 777), 5);
    EXPECT_EQ(decompressor.DecompressValue(0, -777), 10);
    const int32_t coeff[4] = {361, 318, -108, 99};
    for (int i = 0; i < 4; i++) EXPECT_EQ(decompressor.GetCoeff()[i], coeff[i]) << i;
}

// The first value of a frame comes out unchanged at every level: stage 2 has
// nothing to predict from and every fresh NN filter predicts 0.
TEST(PredictorGolden, FirstValueOfFrameIsItsOwnResidual) {
    for (int32_t level = 1000; level <= 6000; level += 1000) {
        for (int32_t x : {0, 1, -1, 32767, -32768, 8388607, -8388608}) {
            CPredictorCompressNormal compressor(level);
            EXPECT_EQ(compressor.CompressValue(x, 12345), x) << "level " << level;
            CPredictorDecompress3950toCurrent decompressor(level);
            EXPECT_EQ(decompressor.DecompressValue(x, 12345), x) << "level " << level;
            CPredictorDecompressNormal3930to3950 old(level);
            EXPECT_EQ(old.DecompressValue(x, 12345), x) << "level " << level;
        }
    }
}

// A cross value of 0 throughout (mono, pseudo-stereo) never moves coeffB.
TEST(PredictorGolden, ZeroCrossValueLeavesCrossCoefficients) {
    CPredictorCompressNormal compressor(1000);
    int32_t x = 0;
    for (int32_t t = 0; t < 3000; t++) {
        x = (x * 7 + 12345 + t) % 30000 - 15000;
        compressor.CompressValue(x, 0);
    }
    for (int j = 0; j < 5; j++) EXPECT_EQ(compressor.GetCoeffB()[j], 0) << j;
}

TEST(PredictorGolden, InvalidLevelsRaiseError1) {
    for (int32_t level : {2500, 0, 7000, -1000, 999, 1001, 5999}) {
        SCOPED_TRACE("level " + std::to_string(level));
        int caught = 0;
        try {
            CPredictorCompressNormal p(level);
        } catch (int32_t code) {
            EXPECT_EQ(code, 1);
            caught++;
        }
        try {
            CPredictorDecompress3950toCurrent p(level);
        } catch (int32_t code) {
            EXPECT_EQ(code, 1);
            caught++;
        }
        try {
            CPredictorDecompressNormal3930to3950 p(level);
        } catch (int32_t code) {
            EXPECT_EQ(code, 1);
            caught++;
        }
        EXPECT_EQ(caught, 3);
    }
}
