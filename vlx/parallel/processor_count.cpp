/*
 * Settles the number of threads for an operation. A positive request is only capped, while
 * anything else leads to a count of the affinity mask that the control group's quota may lower.
 * That quota comes from cpu.max, and the older quota and period files are tried only when cpu.max
 * cannot be read. Nothing is cached, so each count reads the mask and the files again.
 */
#include "parallel/processor_count.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>

namespace {

int32_t CountAffinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This also fails when the kernel's mask is larger than cpu_set_t, and the count then falls
    // back to one processor.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// Reads the first line of `path` into `line`; false when it cannot.
bool ReadFirstLine(const char* path, char* line, int size) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    const bool read = std::fgets(line, size, file) != nullptr;
    std::fclose(file);
    return read;
}

// The quota of the older control group layout, which keeps quota and period
// in files of their own; 0 without a limit.
int32_t ReadCfsQuota() {
    char quota_line[64];
    char period_line[64];
    if (!ReadFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", quota_line, sizeof quota_line) ||
        !ReadFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_period_us", period_line, sizeof period_line))
        return 0;
    char line[160];
    std::snprintf(line, sizeof line, "%.60s %.60s", quota_line, period_line);
    for (char* c = line; *c != '\0'; ++c)
        if (*c == '\n') *c = ' ';
    return ParseCpuMaxQuota(line);
}

}  // namespace

int32_t ParseCpuMaxQuota(const char* line) {
    if (line == nullptr) return 0;
    char* end = nullptr;
    const long long quota = std::strtoll(line, &end, 10);
    if (end == line || quota <= 0) return 0;  // "max", "-1" or nothing
    // A missing period parses as 0 and so counts as no limit.
    const long long period = std::strtoll(end, nullptr, 10);
    if (period <= 0) return 0;
    // Rounds up, so a quota of 150000 in a period of 100000 gives 249999 / 100000 = 2 processors.
    const long long processors = (quota + period - 1) / period;
    return processors > MAX_THREADS ? MAX_THREADS : static_cast<int32_t>(processors);
}

int32_t CountUsableProcessors() {
    int32_t count = CountAffinityProcessors();
    char line[128];
    int32_t quota = 0;
    if (ReadFirstLine("/sys/fs/cgroup/cpu.max", line, sizeof line)) {
        quota = ParseCpuMaxQuota(line);
    } else {
        quota = ReadCfsQuota();
    }
    if (quota > 0 && quota < count) count = quota;
    if (count > MAX_THREADS) count = MAX_THREADS;
    return count > 0 ? count : 1;
}

int32_t ResolveThreadCount(int32_t requested) {
    if (requested <= 0) return CountUsableProcessors();
    return requested > MAX_THREADS ? MAX_THREADS : requested;
}
