#include "codec/nn/nn_filter.h"

#include <cstring>
#include <new>

#include "codec/nn/nn_filter_arithmetic.h"

namespace {

// Spare places of each rolling history: the copy-down happens once every
// this many samples.
constexpr int32_t kWindow = 512;

int16_t* AllocateAligned(int32_t count) {
    return static_cast<int16_t*>(
        ::operator new[](static_cast<size_t>(count) * sizeof(int16_t),
                         std::align_val_t(NN_COEFFICIENT_ALIGN)));
}

}  // namespace

void CNNFilter::AlignedFree::operator()(int16_t* p) const {
    ::operator delete[](p, std::align_val_t(NN_COEFFICIENT_ALIGN));
}

CNNFilter::CNNFilter(int32_t order, int32_t shift)
    : m_compress(CompressWithSteps), m_decompress(DecompressWithSteps),
      m_compressRoutine(NN_SAMPLE_STEPS), m_decompressRoutine(NN_SAMPLE_STEPS), m_order(order),
      m_shift(shift), m_roundAdd(0), m_kernels(), m_fromHistory(false),
      m_historyAdapt(nullptr), m_historyDotAdapt(nullptr), m_historyAdaptDot(nullptr),
      m_historySize(0), m_position(0), m_pendingDirection(0), m_pendingHalving(false),
      m_recent() {
    if (order <= 0 || order % 16 != 0 || order > (1 << 20)) throw int32_t(1);
    if (shift < 1 || shift > 31) throw int32_t(1);
    m_roundAdd = static_cast<int32_t>(1u << (shift - 1));
    m_kernels = ChooseNNKernels(order);
    if (m_kernels.adaptVariant == NN_KERNEL_AVX2 && m_kernels.dotVariant == NN_KERNEL_AVX2 &&
        m_kernels.dotAdaptVariant == NN_KERNEL_AVX2) {
        m_fromHistory = true;
        m_historyAdapt = HistoryAdaptAVX2;
        m_historyDotAdapt = HistoryDotAdaptAVX2;
        m_historyAdaptDot = HistoryAdaptDotAVX2;
    }
    ChooseRoutines(false);
    m_historySize = order + kWindow;
    m_input.reset(AllocateAligned(m_historySize));
    // The history kernels form the steps from the inputs themselves.
    if (!m_fromHistory) m_steps.reset(AllocateAligned(m_historySize));
    m_coefficients.reset(AllocateAligned(order));
    Flush();
}

CNNFilter::~CNNFilter() = default;

void CNNFilter::ChooseRoutines(bool copies) {
    m_compress = CompressWithSteps;
    m_decompress = DecompressWithSteps;
    m_compressRoutine = m_decompressRoutine = NN_SAMPLE_STEPS;
    if (!m_fromHistory) return;
    m_compressRoutine = m_decompressRoutine = NN_SAMPLE_SHORT_AVX2;
    switch (m_order) {
    case 16:
        // Both directions keep the copies current, so they stay current
        // from a Flush on.
        m_compress = copies ? CompressRecentAVX2 : CompressShortAVX2<1>;
        m_decompress = copies ? DecompressRecentAVX2 : DecompressShortAVX2<1>;
        if (copies) m_compressRoutine = m_decompressRoutine = NN_SAMPLE_RECENT_AVX2;
        break;
    case 32:
        m_compress = CompressShortAVX2<2>;
        m_decompress = DecompressShortAVX2<2>;
        break;
    case 64:
        m_compress = CompressShortAVX2<4>;
        m_decompress = DecompressShortAVX2<4>;
        break;
    default:
        m_compress = CompressFromHistory;
        m_decompress = DecompressFromHistory;
        m_compressRoutine = m_decompressRoutine = NN_SAMPLE_HISTORY;
        break;
    }
}

// The histories keep order + 1 values before the position (the extra one is
// the deferred training's oldest step), so a fresh history starts at order + 1
// with every place zero.
void CNNFilter::Flush() {
    std::memset(m_coefficients.get(), 0, sizeof(int16_t) * m_order);
    std::memset(m_input.get(), 0, sizeof(int16_t) * m_historySize);
    std::memset(m_recent, 0, sizeof m_recent);
    ChooseRoutines(true);
    if (!m_fromHistory) std::memset(m_steps.get(), 0, sizeof(int16_t) * m_historySize);
    m_position = m_order + 1;
    m_pendingDirection = 0;
    m_pendingHalving = false;
}

const int16_t* CNNFilter::GetCoefficients() {
    Settle();
    return m_coefficients.get();
}

// Halves the steps 4 and 8 places before the step stored at `at`.
inline void CNNFilter::HalveOlderSteps(int32_t at) {
    int16_t* steps = m_steps.get();
    steps[at - 4] = static_cast<int16_t>(steps[at - 4] >> 1);
    steps[at - 8] = static_cast<int16_t>(steps[at - 8] >> 1);
}

// The deferred work belongs to the previous sample, stored one place back.
void CNNFilter::Settle() {
    if (!m_pendingHalving) return;
    const int32_t previous = m_position - 1;
    if (m_fromHistory) {
        // The sign of the residual is -direction; the direction is 0 or +-1.
        m_historyAdapt(m_coefficients.get(), m_input.get() + previous - m_order,
                       -m_pendingDirection, m_order);
        m_pendingDirection = 0;
        m_pendingHalving = false;
        return;
    }
    if (m_pendingDirection != 0) {
        m_kernels.adapt(m_coefficients.get(), m_steps.get() + previous - m_order,
                        m_pendingDirection, m_order);
    }
    HalveOlderSteps(previous);
    m_pendingDirection = 0;
    m_pendingHalving = false;
}

// The position after `position`; when the arrays are full the last
// order + 1 values move to the front.
void CNNFilter::Advance(int32_t position) {
    if (++position == m_historySize) {
        const int32_t keep = m_order + 1;
        std::memmove(m_input.get(), m_input.get() + m_historySize - keep,
                     sizeof(int16_t) * keep);
        if (!m_fromHistory) {
            std::memmove(m_steps.get(), m_steps.get() + m_historySize - keep, sizeof(int16_t) * keep);
        }
        position = keep;
    }
    m_position = position;
}

__attribute__((noinline)) int32_t CNNFilter::AdvanceAfter(CNNFilter& f, int32_t position, int32_t output) {
    f.Advance(position);
    return output;
}

__attribute__((noinline)) int32_t CNNFilter::SettleThenDecompress(CNNFilter& f, int32_t a) {
    f.Settle();
    return f.m_decompress(f, a);
}

// Locals instead of members around the kernel call: the call may write any
// memory as far as the compiler knows, so members would be read again.
int32_t CNNFilter::CompressWithSteps(CNNFilter& f, int32_t a) {
    const int32_t order = f.m_order;
    const int32_t position = f.m_position;
    int16_t* const input = f.m_input.get();
    int16_t* const steps = f.m_steps.get();
    int32_t dot;
    if (f.m_pendingHalving && f.m_kernels.adaptDot != nullptr) {
        // Train for the previous sample and predict this one in one pass.
        dot = f.m_kernels.adaptDot(input + position - order, f.m_coefficients.get(),
                                 steps + position - 1 - order, f.m_pendingDirection, order);
        f.HalveOlderSteps(position - 1);
    } else {
        f.Settle();
        dot = f.m_kernels.dot(input + position - order, f.m_coefficients.get(), order);
    }
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) - static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    input[position] = NNSaturate16(a);
    steps[position] = NNStepOf(a);
    f.m_pendingDirection = NNNegatedSign(output);
    f.m_pendingHalving = true;
    f.Advance(position);
    return output;
}

int32_t CNNFilter::DecompressWithSteps(CNNFilter& f, int32_t a) {
    f.Settle();
    const int32_t order = f.m_order;
    const int32_t position = f.m_position;
    int16_t* const input = f.m_input.get();
    int16_t* const steps = f.m_steps.get();
    const int32_t dot = f.m_kernels.dotAdapt(input + position - order, f.m_coefficients.get(),
                                           steps + position - order, NNNegatedSign(a), order);
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) + static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    input[position] = NNSaturate16(output);
    steps[position] = NNStepOf(output);
    f.HalveOlderSteps(position);
    f.Advance(position);
    return output;
}

// A deferred training is always settled here by the fused pass; with none
// pending the direction is 0 and the pass is a plain dot product.
int32_t CNNFilter::CompressFromHistory(CNNFilter& f, int32_t a) {
    const int32_t position = f.m_position;
    int16_t* const input = f.m_input.get();
    const int32_t dot = f.m_historyAdaptDot(input + position - f.m_order, f.m_coefficients.get(),
                                          -f.m_pendingDirection, f.m_order);
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) - static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    input[position] = NNSaturate16(a);
    f.m_pendingDirection = NNNegatedSign(output);
    f.m_pendingHalving = true;
    f.Advance(position);
    return output;
}

int32_t CNNFilter::DecompressFromHistory(CNNFilter& f, int32_t a) {
    f.Settle();
    const int32_t position = f.m_position;
    int16_t* const input = f.m_input.get();
    const int32_t dot = f.m_historyDotAdapt(input + position - f.m_order, f.m_coefficients.get(),
                                          -NNNegatedSign(a), f.m_order);
    const int32_t output = static_cast<int32_t>(
        static_cast<uint32_t>(a) + static_cast<uint32_t>(NNPrediction(dot, f.m_roundAdd, f.m_shift)));
    input[position] = NNSaturate16(output);
    f.Advance(position);
    return output;
}
