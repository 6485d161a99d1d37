// Processor identification: the vendor table and the feature bits every
// x86-64 processor must report.

#include <gtest/gtest.h>

#include "codec/nn/cpu_features.h"
#include "codec/nn/nn_kernels_choice.h"

TEST(NNCpuFeatures, VendorLetters) {
    const struct {
        const char* vendor;
        char letter;
    } cases[] = {
        {"GenuineIntel", 'I'}, {"AuthenticAMD", 'A'}, {"AMD ISBETTER", 'A'},
        {"UMC UMC UMC ", 'U'}, {"CyrixInstead", 'C'}, {"NexGenDriven", 'N'},
        {"CentaurHauls", 'V'}, {"RiseRiseRise", 'R'}, {"GenuineTMx86", 'T'},
        {"TransmetaCPU", 'T'}, {"ConnectixCPU", 'X'}, {"HygonGenuine", 0},
        {"GenuineIntek", 0},   {"genuineintel", 0},   {"            ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessorVendorLetter(c.vendor), c.letter) << c.vendor;
}

#if defined(__x86_64__)
// MMX and SSE2 are part of the 64-bit architecture, so the bit tests of
// query 1 must find them; the kernel choice sees the same answers.
TEST(NNCpuFeatures, X86_64HasMmxAndSse2) {
    EXPECT_TRUE(HasMMX());
    EXPECT_TRUE(HasSSE2());
    EXPECT_TRUE(CurrentNNProcessor().sse2);
    EXPECT_EQ(CurrentNNProcessor().avx2, HasAVX2());
}
#endif
