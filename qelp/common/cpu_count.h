#ifndef QELP_COMMON_CPU_COUNT_H
#define QELP_COMMON_CPU_COUNT_H

#include <cstdint>

// The processors this process may use: the CPUs of its affinity mask,
// lowered to its CPU quota (see cgroup_cpu_quota, on /sys/fs/cgroup and
// /proc/self/cgroup). At least 1, at most the most threads a run takes.
uint32_t usable_processors();

// The thread count a run takes for a request: 0 asks for one per usable
// processor; anything above the most a run takes is cut to it.
uint32_t resolve_threads(uint32_t requested);

// The CPU quota, in processors rounded up (2.5 gives 3), that the control
// groups mounted at `cgroup_root` set for a process whose /proc/self/cgroup
// reads `self_cgroup`: the smallest quota on the way from the process's own
// group up to the root, since a parent's quota binds its children too.
// cgroup v2 ("0::PATH", files cpu.max holding "QUOTA PERIOD" or
// "max PERIOD"); without a v2 line, the v1 cpu controller's group
// ("N:...cpu...:PATH" under ROOT/cpu, files cpu.cfs_quota_us and
// cpu.cfs_period_us). 0 when nothing sets a quota or nothing can be read.
uint32_t cgroup_cpu_quota(const char* cgroup_root, const char* self_cgroup);

// `affinity_cpus` lowered to `quota` (0: none), within 1 ... the most
// threads a run takes.
uint32_t processors_within(uint32_t affinity_cpus, uint32_t quota);

#endif
