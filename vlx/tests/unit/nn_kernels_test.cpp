// Every kernel variant this processor can run must agree with the plain
// kernels bit for bit, including the wrap-around of the 32-bit sum and of the
// 16-bit coefficients.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "codec/nn/nn_kernels.h"
#include "codec/nn/nn_kernels_choice.h"

namespace {

// One row of kernels compared with the plain ones. A row with a null `adapt` has only its dot
// product tested, so its other two kernels may be null as well.
struct Variant {
    const char* name;
    NNDotProductFn dot;
    NNAdaptFn adapt;
    NNDotProductAndAdaptFn dotAdapt;
    NNAdaptAndDotProductFn adaptDot;
    int32_t multiple;  // n must be a multiple of this
    // Rows with this false must be skipped before any kernel is called, because running
    // instructions the processor lacks would end the test program.
    bool available;
};

// Lists the rows whatever the processor has, since taking a kernel's address executes none of its
// instructions. The processor's answer only goes into `available`; the int32 row is always on.
std::vector<Variant> FastVariants() {
    const NNProcessor cpu = CurrentNNProcessor();
    return {
        {"sse2", DotProductSSE2, AdaptCoefficientsSSE2, DotProductAndAdaptSSE2,
         AdaptAndDotProductSSE2, 32, cpu.sse2},
        {"avx2", DotProductAVX2, AdaptCoefficientsAVX2, DotProductAndAdaptAVX2,
         AdaptAndDotProductAVX2, 16, cpu.avx2},
        {"int32", DotProductInt32, nullptr, nullptr, nullptr, 16, true},
    };
}

// The extreme contents make the sums overflow in different ways. For n = 16, MinMin adds 16
// products of 2^30, which is 2^34 and wraps to 0, while MinMax adds 16 times (-2^30 + 2^15) and
// wraps to 2^19 = 524288.
enum class Content { Zeros, MinMin, MaxMax, MinMax, Random, SmallSteps };

const char* ContentName(Content c) {
    switch (c) {
    case Content::Zeros: return "zeros";
    case Content::MinMin: return "all -32768";
    case Content::MaxMax: return "all 32767";
    case Content::MinMax: return "-32768 by 32767";
    case Content::Random: return "random";
    case Content::SmallSteps: return "random with steps";
    }
    return "?";
}

// A 32-byte aligned buffer; views into it at an odd element offset give the
// unaligned inputs the filter's rolling history produces.
struct Buffer {
    // Allocates two bytes per element plus 64 spare bytes and leaves the elements unset, so Fill
    // or a memcpy has to write them before a kernel reads them.
    explicit Buffer(size_t count)
        : data(static_cast<int16_t*>(::operator new[](count * 2 + 64, std::align_val_t(32)))),
          size(count) {}
    // Memory from the aligned form of new must be released by the matching aligned delete with the
    // same alignment.
    ~Buffer() { ::operator delete[](data, std::align_val_t(32)); }
    // The buffer owns its memory, so a copy would lead to a second delete of the same pointer.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    int16_t* data;
    size_t size;
};

// Writes n elements to each array. The generator is taken by reference and moves on with each
// draw, so successive calls get different random data, and repeating a failure takes the same seed
// and the same sequence of calls before it.
void Fill(int16_t* a, int16_t* b, int16_t* steps, int32_t n, Content content,
          std::mt19937& rng) {
    std::uniform_int_distribution<int> any(-32768, 32767);
    // Covers the range of the filter's own steps, which start at 4 or -4 and are halved to 2 and
    // then 1 in size.
    std::uniform_int_distribution<int> step(-4, 4);
    for (int32_t i = 0; i < n; i++) {
        switch (content) {
        case Content::Zeros: a[i] = 0; b[i] = 0; steps[i] = 0; break;
        // Steps at the limit make the adaptation wrap too: -32768 + -32768 is -65536, which is 0
        // in 16 bits, and subtracting the step also gives 0.
        case Content::MinMin: a[i] = -32768; b[i] = -32768; steps[i] = -32768; break;
        // Adding the step gives 65534, which is stored as -2; subtracting it gives 0.
        case Content::MaxMax: a[i] = 32767; b[i] = 32767; steps[i] = 32767; break;
        case Content::MinMax:
            a[i] = -32768;
            b[i] = 32767;
            steps[i] = static_cast<int16_t>(any(rng));
            break;
        case Content::Random:
            a[i] = static_cast<int16_t>(any(rng));
            b[i] = static_cast<int16_t>(any(rng));
            steps[i] = static_cast<int16_t>(any(rng));
            break;
        case Content::SmallSteps:
            a[i] = static_cast<int16_t>(any(rng));
            b[i] = static_cast<int16_t>(any(rng));
            steps[i] = static_cast<int16_t>(step(rng));
            break;
        }
    }
}

// 16 and 48 are not multiples of 32, so the SSE2 row skips them and runs on 32, 256 and 1024 only.
const int32_t kLengths[] = {16, 32, 48, 256, 1024};
const Content kContents[] = {Content::Zeros,  Content::MinMin, Content::MaxMax,
                             Content::MinMax, Content::Random, Content::SmallSteps};
// Only the sign of a direction counts: 99 must act as 1 and -123456 as -1. The low 16 bits of
// -123456 read as 7616, so a kernel that cut the direction to 16 bits before taking its sign would
// adapt the wrong way.
const int32_t kDirections[] = {-1, 0, 1, -123456, 99};

}  // namespace

// The plain kernels against a direct evaluation of the definition, in 64-bit
// arithmetic reduced modulo 2^32 and 2^16.
TEST(NNKernels, PlainMatchesDefinition) {
    const uint32_t seed = 7001;
    std::mt19937 rng(seed);
    for (int32_t n : kLengths) {
        for (Content content : kContents) {
            SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", n " +
                         std::to_string(n) + ", " + ContentName(content));
            std::vector<int16_t> in(n), coeff(n), steps(n);
            Fill(in.data(), coeff.data(), steps.data(), n, content, rng);
            // The largest possible sum, 1024 products of 2^30, is 2^40, so the 64-bit total is
            // exact and the only reduction is the cast to 32 bits below.
            int64_t exact = 0;
            for (int32_t i = 0; i < n; i++) exact += int64_t(in[i]) * coeff[i];
            const int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(exact));
            EXPECT_EQ(DotProductPlain(in.data(), coeff.data(), n), expected);
            EXPECT_EQ(DotProductInt32(in.data(), coeff.data(), n), expected);
            for (int32_t direction : kDirections) {
                // The kernels change the coefficients in place, so each gets its own copy and
                // `coeff` stays the common starting point for every direction.
                std::vector<int16_t> adapted = coeff;
                std::vector<int16_t> fused = coeff;
                std::vector<int16_t> fusedFirst = coeff;
                AdaptCoefficientsPlain(adapted.data(), steps.data(), direction, n);
                // This kernel returns the dot product with the coefficients as they were before
                // adapting, so the result is the same for every direction.
                EXPECT_EQ(DotProductAndAdaptPlain(in.data(), fused.data(), steps.data(),
                                                  direction, n),
                          expected);
                // Here the coefficients are adapted first and the sum uses the new ones. With
                // input 2, coefficient 3, step 4 and direction 1 it gives 2 * 7 = 14, where the
                // dot-first kernel gives 6; both leave 7 behind.
                const int32_t adaptedDot = AdaptAndDotProductPlain(
                    in.data(), fusedFirst.data(), steps.data(), direction, n);
                int64_t exactAdapted = 0;
                for (int32_t i = 0; i < n; i++) {
                    int32_t d = direction > 0 ? 1 : (direction < 0 ? -1 : 0);
                    // The addition is done in int and then cut to 16 bits, so it wraps instead of
                    // saturating: 32767 + 4 = 32771 becomes -32765.
                    int16_t want = static_cast<int16_t>(
                        static_cast<uint16_t>(coeff[i] + d * steps[i]));
                    // The sum takes the wrapped coefficient, as a kernel reading back its stored
                    // 16-bit value would.
                    exactAdapted += int64_t(in[i]) * want;
                    ASSERT_EQ(adapted[i], want) << "index " << i << " direction " << direction;
                    ASSERT_EQ(fused[i], want) << "index " << i << " direction " << direction;
                    ASSERT_EQ(fusedFirst[i], want) << "index " << i << " direction " << direction;
                }
                EXPECT_EQ(adaptedDot, static_cast<int32_t>(static_cast<uint32_t>(exactAdapted)))
                    << "direction " << direction;
            }
        }
    }
}

// Each fast variant the processor has, with aligned coefficients and inputs
// and steps at unaligned offsets. In the all -32768 rows every product is
// 2^30, so a multiply-add pair is 2^31 and wraps inside the vector unit.
TEST(NNKernels, FastVariantsMatchPlain) {
    const uint32_t seed = 7002;
    std::mt19937 rng(seed);
    for (const Variant& variant : FastVariants()) {
        // A skipped row draws nothing from the generator, so the random data of later rows depends
        // on which variants the processor has.
        if (!variant.available) continue;
        for (int32_t n : kLengths) {
            if (n % variant.multiple != 0) continue;
            for (Content content : kContents) {
                for (int32_t offset : {0, 1, 7}) {
                    SCOPED_TRACE(std::string(variant.name) + ", seed " + std::to_string(seed) +
                                 ", n " + std::to_string(n) + ", " + ContentName(content) +
                                 ", input offset " + std::to_string(offset));
                    // The eight extra elements leave room for the largest offset: with offset 7
                    // the last element used is n + 6. Offsets 1 and 7 start 2 and 14 bytes past a
                    // 32-byte boundary.
                    Buffer in(n + 8), coeff(n), steps(n + 8);
                    Fill(in.data + offset, coeff.data, steps.data + offset, n, content, rng);
                    const int16_t* input = in.data + offset;
                    const int16_t* step = steps.data + offset;
                    // Taken before any adaptation, this value serves both the plain dot product
                    // and the dot-first fused kernel in every direction below.
                    const int32_t expected = DotProductPlain(input, coeff.data, n);
                    EXPECT_EQ(variant.dot(input, coeff.data, n), expected);
                    if (variant.adapt == nullptr) continue;
                    for (int32_t direction : kDirections) {
                        std::vector<int16_t> want(coeff.data, coeff.data + n);
                        AdaptCoefficientsPlain(want.data(), step, direction, n);

                        // Needed for the adapt-first sum. Its coefficients end up equal to `want`,
                        // which is why all three results are compared with `want` further down.
                        std::vector<int16_t> wantFirst(coeff.data, coeff.data + n);
                        const int32_t expectedFirst = AdaptAndDotProductPlain(
                            input, wantFirst.data(), step, direction, n);

                        // Aligned buffers rather than vectors, because a vector of int16_t does
                        // not promise the 32-byte alignment these coefficients are given.
                        Buffer adapted(n), fused(n), fusedFirst(n);
                        std::memcpy(adapted.data, coeff.data, n * 2);
                        std::memcpy(fused.data, coeff.data, n * 2);
                        std::memcpy(fusedFirst.data, coeff.data, n * 2);
                        variant.adapt(adapted.data, step, direction, n);
                        EXPECT_EQ(variant.dotAdapt(input, fused.data, step, direction, n),
                                  expected)
                            << "direction " << direction;
                        EXPECT_EQ(variant.adaptDot(input, fusedFirst.data, step, direction, n),
                                  expectedFirst)
                            << "direction " << direction;
                        EXPECT_EQ(0, std::memcmp(fusedFirst.data, want.data(), n * 2))
                            << "adapt-first fused, direction " << direction;
                        EXPECT_EQ(0, std::memcmp(adapted.data, want.data(), n * 2))
                            << "adapt, direction " << direction;
                        EXPECT_EQ(0, std::memcmp(fused.data, want.data(), n * 2))
                            << "fused adapt, direction " << direction;
                    }
                }
            }
        }
    }
}

namespace {

// One call of the kernel choice: the order, a made-up processor, the three override texts (null
// for unset) and the variant numbers expected back, where 0 is plain, 3 SSE2, 7 the int32 loop and
// 8 AVX2.
struct ChoiceCase {
    const char* name;
    int32_t order;
    NNProcessor cpu;
    const char* ra;
    const char* rc;
    const char* rca;
    int32_t adapt, dot, dotAdapt;  // expected variants
};

// The two processor flags are SSE2, then AVX2. An override counts only if that kernel has the
// variant and the order and processor allow it; otherwise the default stands. So "3" at order 16
// still gives 8 with AVX2. Texts are read by their leading number: " 3rd" is 3 and "+7" is 7.
const ChoiceCase kChoiceCases[] = {
    {"no vector unit", 256, {false, false}, nullptr, nullptr, nullptr, 0, 0, 0},
    {"sse2, order 16 stays plain", 16, {true, false}, nullptr, nullptr, nullptr, 0, 0, 0},
    {"sse2, order 32", 32, {true, false}, nullptr, nullptr, nullptr, 3, 3, 3},
    {"sse2, order 48 stays plain", 48, {true, false}, nullptr, nullptr, nullptr, 0, 0, 0},
    {"avx2 wins, order 16", 16, {true, true}, nullptr, nullptr, nullptr, 8, 8, 8},
    {"avx2 wins, order 1024", 1024, {true, true}, nullptr, nullptr, nullptr, 8, 8, 8},
    {"override to plain", 256, {true, true}, "0", "0", "0", 0, 0, 0},
    {"override to sse2", 256, {true, true}, "3", "3", "3", 3, 3, 3},
    {"rc 7 straight loop", 64, {true, true}, nullptr, "7", "0", 8, 7, 0},
    {"sse2 refused on order 16", 16, {true, true}, "3", "3", "3", 8, 8, 8},
    {"avx2 refused without avx2", 64, {true, false}, "8", "8", "8", 3, 3, 3},
    {"absent variants ignored", 64, {true, true}, "2", "4", "5", 8, 8, 8},
    {"rc 6 ignored", 64, {true, false}, nullptr, "6", nullptr, 3, 3, 3},
    {"text reads as 0", 64, {true, true}, "abc", "", "x3", 0, 0, 0},
    {"leading number with tail", 64, {true, true}, " 3rd", "+7", "3.5", 3, 7, 3},
    {"huge and negative ignored, -0 is 0", 64, {true, true}, "99999999999", "-3", "-0", 8, 8, 0},
    {"rca 7 is not a fused variant", 64, {true, true}, "7", nullptr, "7", 8, 8, 8},
};

}  // namespace

TEST(NNKernels, ChoiceAndOverrides) {
    for (const ChoiceCase& c : kChoiceCases) {
        SCOPED_TRACE(c.name);
        // The processor and overrides are passed in, so the result depends neither on the machine
        // nor on its environment. The chosen kernels are only compared by address, never called,
        // so AVX2 rows can be checked on any processor.
        NNKernelSet set = ChooseNNKernels(c.order, c.cpu, c.ra, c.rc, c.rca);
        EXPECT_EQ(set.adaptVariant, c.adapt);
        EXPECT_EQ(set.dotVariant, c.dot);
        EXPECT_EQ(set.dotAdaptVariant, c.dotAdapt);
        // The function pointers follow the recorded variants.
        const NNAdaptFn adapts[] = {AdaptCoefficientsPlain, AdaptCoefficientsSSE2,
                                    AdaptCoefficientsAVX2};
        const NNDotProductFn dots[] = {DotProductPlain, DotProductSSE2, DotProductAVX2,
                                       DotProductInt32};
        const NNDotProductAndAdaptFn fused[] = {DotProductAndAdaptPlain, DotProductAndAdaptSSE2,
                                                DotProductAndAdaptAVX2};
        // Turns a variant number into a place in the arrays above. Place 3, for variant 7, exists
        // only in `dots`, so a table row must not expect 7 for `adapt` or `dotAdapt`.
        auto index = [](int32_t v) { return v == 0 ? 0 : v == 3 ? 1 : v == 8 ? 2 : 3; };
        EXPECT_EQ(set.adapt, adapts[index(c.adapt)]);
        EXPECT_EQ(set.dot, dots[index(c.dot)]);
        EXPECT_EQ(set.dotAdapt, fused[index(c.dotAdapt)]);
        // The compression side's fused kernel only where adapt and dot agree.
        const NNAdaptAndDotProductFn adaptFirst[] = {
            AdaptAndDotProductPlain, AdaptAndDotProductSSE2, AdaptAndDotProductAVX2};
        // The expected dotAdapt variant plays no part: the row expecting 8, 8, 0 still needs the
        // AVX2 adapt-first kernel, while 8, 7, 0 needs null.
        if (c.adapt == c.dot)
            EXPECT_EQ(set.adaptDot, adaptFirst[index(c.adapt)]);
        else
            EXPECT_EQ(set.adaptDot, nullptr);
    }
}
