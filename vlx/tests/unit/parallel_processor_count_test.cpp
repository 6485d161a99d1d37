/*
 * Checks how a line with a CPU quota becomes a processor count and how a requested thread count is
 * settled against the processors this process may use.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include "parallel/processor_count.h"

namespace {

TEST(ProcessorCount, CpuMaxLines) {
    struct Row {
        const char* line;
        int32_t processors;
    };
    // Quota over period, rounded up: 150000 / 100000 gives 2, 50000 / 100000 gives 1. Zero stands
    // for no usable limit.
    const Row rows[] = {
        {"max 100000\n", 0},        {"200000 100000\n", 2}, {"150000 100000\n", 2},
        {"50000 100000\n", 1},      {"100000 100000", 1},   {"1600000 100000\n", 16},
        {"-1 100000\n", 0},         {"", 0},                {"garbage", 0},
        {"100000 0\n", 0},          {"100000\n", 0},        {"999999999999 1\n", MAX_THREADS},
    };
    for (const Row& row : rows) EXPECT_EQ(row.processors, ParseCpuMaxQuota(row.line)) << row.line;
    EXPECT_EQ(0, ParseCpuMaxQuota(nullptr));
}

TEST(ProcessorCount, ResolvedCounts) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof set, &set));
    const int32_t usable = CountUsableProcessors();
    EXPECT_GE(usable, 1);
    // The affinity mask is only an upper bound; the count may be lower.
    EXPECT_LE(usable, CPU_COUNT(&set));
    struct Row {
        int32_t requested;
        int32_t resolved;
    };
    // Zero and negative requests take the usable count; positive ones stand, up to 1024.
    const Row rows[] = {
        {0, usable}, {-3, usable}, {1, 1}, {7, 7}, {1024, 1024}, {1025, 1024}, {100000, 1024},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.resolved, ResolveThreadCount(row.requested)) << row.requested;
}

}  // namespace
