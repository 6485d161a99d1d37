/*
 * Defines the history kernels' results one value at a time, with the fused forms built from a
 * separate dot product and adaptation, whose order is all that tells them apart.
 */
#include "codec/nn/nn_history_kernels.h"

#include "codec/nn/nn_kernels.h"

// Straight from the rule in the header: the reference the AVX2 forms are
// tested against.

namespace {

inline int32_t SignOf(int32_t v) { return (v > 0) - (v < 0); }

// For n = 16, indices 12 to 15 give 4, 8 to 11 give 2, and 0 to 7 give 1.
inline int32_t Magnitude(int32_t index, int32_t n) {
    const int32_t age = n - 1 - index;
    return age < 4 ? 4 : (age < 8 ? 2 : 1);
}

}  // namespace

void HistoryAdaptPlain(int16_t* coefficients, const int16_t* window, int32_t sign, int32_t n) {
    const int32_t s = SignOf(sign);
    for (int32_t i = 0; i < n; i++) {
        const int32_t move = s * SignOf(window[i]) * Magnitude(i, n);
        // Wraps rather than saturates, like the vector addition: 32767 + 4 becomes -32765.
        coefficients[i] = static_cast<int16_t>(static_cast<uint16_t>(coefficients[i] + move));
    }
}

int32_t HistoryDotAdaptPlain(const int16_t* window, int16_t* coefficients, int32_t sign,
                             int32_t n) {
    // Must precede the adaptation, which overwrites the coefficients in place.
    const int32_t dot = DotProductPlain(window, coefficients, n);
    HistoryAdaptPlain(coefficients, window, sign, n);
    return dot;
}

int32_t HistoryAdaptDotPlain(const int16_t* window, int16_t* coefficients, int32_t sign,
                             int32_t n) {
    HistoryAdaptPlain(coefficients, window - 1, sign, n);
    return DotProductPlain(window, coefficients, n);
}
