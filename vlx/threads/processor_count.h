#ifndef VLX_THREADS_PROCESSOR_COUNT_H
#define VLX_THREADS_PROCESSOR_COUNT_H

#include <cstdint>

// Most threads an operation may be given.
constexpr int32_t MAX_THREADS = 1024;

// Processors this process may run on: the affinity mask, lowered to the
// control groups' CPU quota (CgroupCpuQuota on /sys/fs/cgroup and
// /proc/self/cgroup), at least 1 and at most MAX_THREADS.
int32_t CountUsableProcessors();

// The thread count an operation runs with: `requested` clamped to
// 1 ... MAX_THREADS, with 0 (or less) meaning CountUsableProcessors().
int32_t ResolveThreadCount(int32_t requested);

// The quota of a control group "cpu.max" line ("max 100000" or
// "QUOTA PERIOD"), in processors rounded up; 0 when the line sets no limit
// or cannot be read.
int32_t ParseCpuMaxQuota(const char* line);

// The CPU quota, in processors rounded up, that the control groups mounted
// at `cgroup_root` set for a process whose /proc/self/cgroup reads
// `self_cgroup`: the smallest on the way from the process's own group up
// to the root, since a parent's quota binds its children too. cgroup v2
// ("0::PATH", files cpu.max); without a v2 line, the v1 cpu controller's
// group ("N:...cpu...:PATH" under ROOT/cpu, files cpu.cfs_quota_us and
// cpu.cfs_period_us). 0 when nothing sets a quota or nothing can be read.
int32_t CgroupCpuQuota(const char* cgroup_root, const char* self_cgroup);

// `affinity_processors` lowered to `quota` (0: none), within
// 1 ... MAX_THREADS.
int32_t ProcessorsWithin(int32_t affinity_processors, int32_t quota);

#endif
