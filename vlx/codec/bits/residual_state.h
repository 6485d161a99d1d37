#ifndef VLX_CODEC_BITS_RESIDUAL_STATE_H
#define VLX_CODEC_BITS_RESIDUAL_STATE_H

#include <cstdint>

// Per-channel adaptive state of the residual coder. The remainder of a value
// takes k - 1 bits (none when k is 0); kSum is a running sum of recent
// magnitudes that decays by 1/32 per value and steers k.
struct ResidualState {
    uint32_t k;
    uint32_t kSum;
};

constexpr uint32_t RESIDUAL_INITIAL_K = 10;
constexpr uint32_t RESIDUAL_INITIAL_KSUM = 16384;

// The largest k the threshold table can steer: beyond entry 27 there is no
// boundary, so k stops there.
constexpr uint32_t RESIDUAL_MAX_K = 27;

// Largest codable magnitude: residuals must satisfy |x| < 2^30, i.e. the
// folded value n = (x > 0 ? 2x - 1 : -2x) is at most 2^31 - 2. Anything
// larger no longer fits the 5-bit bit-count field of the escape code.
constexpr uint32_t RESIDUAL_MAX_FOLDED = 0x7FFFFFFEu;

// KSumThreshold[k]: k moves down when kSum falls below entry k and up when
// kSum reaches entry k + 1. Entry 0 is 0 (k never goes below 0).
inline constexpr uint32_t KSumThreshold[RESIDUAL_MAX_K + 1] = {
    0,          32,         64,         128,        256,        512,
    1024,       2048,       4096,       8192,       16384,      32768,
    65536,      131072,     262144,     524288,     1048576,    2097152,
    4194304,    8388608,    16777216,   33554432,   67108864,   134217728,
    268435456,  536870912,  1073741824, 2147483648u};

// What a coding step needs of its k, at one index: the step rule's bounds
// and the remainder's bit count and mask.
struct ResidualStep {
    uint32_t down;       // KSumThreshold[k]: a sum below it moves k down
    uint32_t upLess1;    // KSumThreshold[k + 1] - 1: a sum above it moves k
                         // up; all ones at the top k, where nothing is above
    uint32_t pivotBits;  // k - 1, or 0 for k = 0
    uint32_t mask;       // (1 << pivotBits) - 1
};

struct ResidualStepTable {
    ResidualStep step[RESIDUAL_MAX_K + 1];
};

constexpr ResidualStepTable MakeResidualStepTable() {
    ResidualStepTable table{};
    for (uint32_t k = 0; k <= RESIDUAL_MAX_K; ++k) {
        ResidualStep& s = table.step[k];
        s.down = KSumThreshold[k];
        s.upLess1 = k < RESIDUAL_MAX_K ? KSumThreshold[k + 1] - 1u : 0xFFFFFFFFu;
        s.pivotBits = k ? k - 1u : 0u;
        s.mask = (1u << s.pivotBits) - 1u;
    }
    return table;
}

inline constexpr ResidualStepTable ResidualSteps = MakeResidualStepTable();

// The running sum after the folded value n.
inline uint32_t NextResidualSum(uint32_t kSum, uint32_t n) { return kSum + ((n + 1u) >> 1) - ((kSum + 16u) >> 5); }

// k after a value that left the running sum at `sum`: one step down below
// the threshold of k, one up from the threshold of k + 1 (there is none
// above RESIDUAL_MAX_K), else unchanged. The two cannot both hold, so the
// step is formed without a branch.
inline uint32_t NextResidualK(uint32_t k, uint32_t sum) {
    const ResidualStep& s = ResidualSteps.step[k];
    return k + static_cast<uint32_t>(sum > s.upLess1) - static_cast<uint32_t>(sum < s.down);
}

// Sets the state a channel has at every frame start.
inline void ResetResidualState(ResidualState& state) {
    state.k = RESIDUAL_INITIAL_K;
    state.kSum = RESIDUAL_INITIAL_KSUM;
}

// Bits of the remainder for the state's current k.
inline uint32_t ResidualPivotBits(const ResidualState& state) {
    return state.k ? state.k - 1 : 0;
}

// Folds a residual to the unsigned value the code carries: positive x to
// 2x - 1, the rest to -2x. The caller has checked |x| < 2^30.
inline uint32_t FoldResidual(int32_t x) {
    // Without a branch on the sign, which is a coin toss per value: with
    // y = x - 1, positive x give 2y + 1 and the rest ~(2y + 1) = -2x.
    const uint32_t y = static_cast<uint32_t>(x) - 1u;
    const uint32_t sign = 0u - (y >> 31);
    return ((y << 1) | 1u) ^ sign;
}

// Inverse of FoldResidual.
inline int32_t UnfoldResidual(uint32_t n) {
    return (n & 1u) ? static_cast<int32_t>((n >> 1) + 1u)
                    : -static_cast<int32_t>(n >> 1);
}

// True when x is inside the codable range |x| < 2^30.
inline bool ResidualInRange(int32_t x) {
    return static_cast<uint32_t>(x) + 0x3FFFFFFFu <= 0x7FFFFFFEu;
}

// Advances the state by one folded value n (n <= RESIDUAL_MAX_FOLDED), in
// 32-bit wrap-around arithmetic; k moves by at most one step and stays
// within 0..RESIDUAL_MAX_K. Writer and reader call exactly this.
inline void UpdateResidualState(ResidualState& state, uint32_t n) {
    const uint32_t kSum = NextResidualSum(state.kSum, n);
    state.kSum = kSum;
    state.k = NextResidualK(state.k, kSum);
}

#endif
