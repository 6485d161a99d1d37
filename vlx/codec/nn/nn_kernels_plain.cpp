/*
 * Portable reference kernels: a dot product modulo 2^32 and a coefficient update modulo 2^16, with
 * the two fused forms built by calling them in either order. They work in blocks of 16, so the
 * arrays must hold a whole number of blocks.
 */
#include "codec/nn/nn_kernels.h"

// The plain kernels define what every other variant must produce. Sums are
// kept in uint32_t so that the 32-bit wrap-around is defined behaviour; a
// 16x16-bit product always fits in int32_t (the largest is 2^30).

namespace {

inline uint32_t Product(int16_t a, int16_t b) {
    return static_cast<uint32_t>(static_cast<int32_t>(a) * static_cast<int32_t>(b));
}

// Keeps the low 16 bits: 32767 + 1 = 32768 becomes -32768, as a vector addition without saturation
// does.
inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace

// The inner loop always completes its block, so n = 20 would read 32 values; n = 0 returns 0.
int32_t DotProductPlain(const int16_t* input, const int16_t* coefficients, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; i += 16) {
        for (int32_t k = 0; k < 16; k++) sum += Product(input[i + k], coefficients[i + k]);
    }
    return static_cast<int32_t>(sum);
}

// Only the sign of direction matters, and zero leaves the coefficients as they are.
void AdaptCoefficientsPlain(int16_t* coefficients, const int16_t* steps, int32_t direction,
                            int32_t n) {
    if (direction > 0) {
        for (int32_t i = 0; i < n; i += 16) {
            for (int32_t k = 0; k < 16; k++)
                coefficients[i + k] = Wrap16(coefficients[i + k] + steps[i + k]);
        }
    } else if (direction < 0) {
        for (int32_t i = 0; i < n; i += 16) {
            for (int32_t k = 0; k < 16; k++)
                coefficients[i + k] = Wrap16(coefficients[i + k] - steps[i + k]);
        }
    }
}

int32_t DotProductAndAdaptPlain(const int16_t* input, int16_t* coefficients,
                                const int16_t* steps, int32_t direction, int32_t n) {
    // Has to come before the update, which overwrites the coefficients this sum needs.
    int32_t dot = DotProductPlain(input, coefficients, n);
    AdaptCoefficientsPlain(coefficients, steps, direction, n);
    return dot;
}

int32_t AdaptAndDotProductPlain(const int16_t* input, int16_t* coefficients,
                                const int16_t* steps, int32_t direction, int32_t n) {
    AdaptCoefficientsPlain(coefficients, steps, direction, n);
    return DotProductPlain(input, coefficients, n);
}
