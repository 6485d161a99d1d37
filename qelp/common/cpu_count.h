#ifndef QELP_COMMON_CPU_COUNT_H
#define QELP_COMMON_CPU_COUNT_H

#include <cstdint>

// The processors this process may use: the CPUs of its affinity mask,
// lowered to its CPU quota where a cgroup (v2) sets one (a quota of 2.5
// CPUs gives 3). At least 1.
uint32_t usable_processors();

// The thread count a run takes for a request: 0 asks for one per usable
// processor; anything above the most a run takes is cut to it.
uint32_t resolve_threads(uint32_t requested);

#endif
