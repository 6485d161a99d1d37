#ifndef VLX_CODEC_NN_NN_FILTER_H
#define VLX_CODEC_NN_NN_FILTER_H

#include <cstdint>
#include <memory>

#include "codec/nn/nn_history_kernels.h"
#include "codec/nn/nn_kernels_choice.h"

// The per-sample routine a filter runs in one direction.
enum NNSampleRoutine : int32_t {
    NN_SAMPLE_STEPS = 0,        // the chosen kernels over the step history
    NN_SAMPLE_HISTORY = 1,      // the AVX2 history kernels
    NN_SAMPLE_SHORT_AVX2 = 2,   // orders 16, 32 and 64 as whole AVX2 vectors
    NN_SAMPLE_RECENT_AVX2 = 3,  // order 16 from the vector copies of the window
};

// What a filter runs: the routine of each direction, and the step-history
// kernels (ChooseNNKernels' choice), which only NN_SAMPLE_STEPS calls.
struct NNFilterKernels {
    NNSampleRoutine compress;
    NNSampleRoutine decompress;
    NNKernelSet steps;
};

// An adaptive FIR predictor with 16-bit coefficients trained by a sign-sign
// rule. CompressSample turns a value into a residual; DecompressSample on a
// twin filter with the same history turns the residual back.
//
// The inputs (saturated to 16 bits) and the adaptation steps live in rolling
// arrays of order + 512 values (whole vectors for every kernel), so that the
// recent values are always one contiguous vector and the copy-down happens
// about once per 512 samples.
// A step is +4 for a negative input, -4 for a positive one, 0 for zero; the
// steps 4 and 8 places back are halved when a new one arrives.
//
// The compression side trains after it predicts, and the training of one
// sample touches the same coefficients as the prediction of the next. So it
// defers each training (and the step halving that must follow it) to the
// start of the next CompressSample, where one fused pass adapts the
// coefficients and takes the dot product. The values are exactly those of
// training at once: DecompressSample and GetCoefficients settle a deferred
// training first, Flush discards it.
//
// When all three chosen kernels are the AVX2 ones, the filter runs the
// history kernels instead (nn_history_kernels.h), which derive the steps from
// the inputs; the step history is then neither written nor read. Any
// override to another variant runs the step-history path with the chosen
// kernels. Orders 16, 32 and 64 with AVX2 have whole-sample routines of
// their own: the window is one to four vectors.
//
// The per-sample routine of each direction is chosen in one place
// (ChooseRoutines: at construction and at every Flush) and called through a
// pointer, so the call sites stay inline.
class CNNFilter {
public:
    // order: a positive multiple of 16 up to 2^20; shift: 1 to 31. Anything
    // else throws the integer 1. Chooses the kernels once (ChooseNNKernels)
    // and starts flushed.
    CNNFilter(int32_t order, int32_t shift);
    ~CNNFilter();
    CNNFilter(const CNNFilter&) = delete;
    CNNFilter& operator=(const CNNFilter&) = delete;

    // Coefficients to 0, both histories to the fresh state.
    void Flush();

    // Returns a minus the prediction from the past inputs, then trains.
    int32_t CompressSample(int32_t a) { return m_compress(*this, a); }
    // Returns the residual a plus the prediction; the inverse of
    // CompressSample.
    int32_t DecompressSample(int32_t a) { return m_decompress(*this, a); }

    int32_t GetOrder() const { return m_order; }
    // The current taps (order values), for inspection; settles a deferred
    // training. The contents are current until the next CompressSample.
    const int16_t* GetCoefficients();
    // The routines that run now, and the kernels chosen at construction.
    NNFilterKernels GetKernels() const {
        return {m_compressRoutine, m_decompressRoutine, m_kernels};
    }

private:
    struct AlignedFree {
        void operator()(int16_t* p) const;
    };
    using AlignedArray = std::unique_ptr<int16_t[], AlignedFree>;

    using SampleFn = int32_t (*)(CNNFilter& filter, int32_t a);

    // Sets both per-sample routines from the kernels and the order;
    // `copies`: the vector copies of the window (m_recent) are current, as
    // after a Flush.
    void ChooseRoutines(bool copies);
    // Applies the deferred training and step halving, if any.
    void Settle();
    // The per-sample routines: with the chosen step-history kernels, with
    // the history kernels, and the order-16 AVX2 ones
    // (nn_filter_avx2.cpp).
    static int32_t CompressWithSteps(CNNFilter& filter, int32_t a);
    static int32_t DecompressWithSteps(CNNFilter& filter, int32_t a);
    static int32_t CompressFromHistory(CNNFilter& filter, int32_t a);
    static int32_t DecompressFromHistory(CNNFilter& filter, int32_t a);
    // Order 16 with AVX2 from the vector copies of the window.
    static int32_t CompressRecentAVX2(CNNFilter& filter, int32_t a);
    static int32_t DecompressRecentAVX2(CNNFilter& filter, int32_t a);
    // The rare steps of the short routines, out of line so that the
    // routines themselves call nothing on their common path and need no
    // registers saved: the copy-down after the step at `position`, and a
    // deferred training to settle before a decompression step.
    static int32_t AdvanceAfter(CNNFilter& filter, int32_t position, int32_t output);
    static int32_t SettleThenDecompress(CNNFilter& filter, int32_t a);
    // Orders 16 * Vectors (1, 2 or 4) with AVX2.
    template <int32_t Vectors>
    static int32_t CompressShortAVX2(CNNFilter& filter, int32_t a);
    template <int32_t Vectors>
    static int32_t DecompressShortAVX2(CNNFilter& filter, int32_t a);
    void HalveOlderSteps(int32_t at);
    // Moves the write position on from `position`.
    void Advance(int32_t position);

    SampleFn m_compress;
    SampleFn m_decompress;
    NNSampleRoutine m_compressRoutine;
    NNSampleRoutine m_decompressRoutine;
    int32_t m_order;
    int32_t m_shift;
    int32_t m_roundAdd;
    NNKernelSet m_kernels;
    bool m_fromHistory;  // run the history kernels below
    NNHistoryAdaptFn m_historyAdapt;
    NNHistoryDotAdaptFn m_historyDotAdapt;
    NNHistoryAdaptDotFn m_historyAdaptDot;
    int32_t m_historySize;   // order + 512
    int32_t m_position;      // shared write position of both histories
    // A training deferred by CompressSample: its direction (0: none) over the
    // steps ending one place before the position, then the halving of the
    // steps 5 and 9 places before the position.
    int32_t m_pendingDirection;
    bool m_pendingHalving;
    AlignedArray m_input;
    // Order 16 with AVX2: the 16 newest inputs (oldest first) and the 16
    // before the newest, copies of the history's last places kept as whole
    // vectors by both directions. The next sample reads them back with
    // loads as wide as the stores that wrote them, which the processor
    // forwards at once; a wide load over the history's fresh 2-byte store
    // would have to wait for it.
    alignas(32) int16_t m_recent[2][16];
    AlignedArray m_steps;  // the step kernels only (none with m_fromHistory)
    AlignedArray m_coefficients;
};

#endif
