#ifndef VLX_PARALLEL_PROCESSOR_COUNT_H
#define VLX_PARALLEL_PROCESSOR_COUNT_H

#include <cstdint>

// Most threads an operation may be given.
constexpr int32_t MAX_THREADS = 1024;

// Processors this process may run on: the affinity mask, lowered to the
// control group's CPU quota where one is set (rounded up), at least 1 and at
// most MAX_THREADS.
int32_t CountUsableProcessors();

// The thread count an operation runs with: `requested` clamped to
// 1 ... MAX_THREADS, with 0 (or less) meaning CountUsableProcessors().
int32_t ResolveThreadCount(int32_t requested);

// The quota of a control group "cpu.max" line ("max 100000" or
// "QUOTA PERIOD"), in processors rounded up; 0 when the line sets no limit
// or cannot be read.
int32_t ParseCpuMaxQuota(const char* line);

#endif
