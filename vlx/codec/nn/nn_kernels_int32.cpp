#include "codec/nn/nn_kernels.h"

// One product per pass with a 32-bit running sum (kept unsigned, so the
// wrap-around is defined). Same results as the plain kernel; it exists as
// DotProduct variant 7 for the override.
int32_t DotProductInt32(const int16_t* input, const int16_t* coefficients, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; i++)
        sum += static_cast<uint32_t>(static_cast<int32_t>(input[i]) * coefficients[i]);
    return static_cast<int32_t>(sum);
}
