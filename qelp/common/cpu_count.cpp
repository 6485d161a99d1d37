#include "common/cpu_count.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sched.h>

#include "common/settings.h"

namespace {

// "QUOTA PERIOD" in microseconds, or "max PERIOD" for none: the CPUs the
// quota amounts to, rounded up, or 0 for no limit (or no file).
uint32_t quota_of(const std::string& folder) {
    std::FILE* file = std::fopen((folder + "/cpu.max").c_str(), "r");
    if (file == nullptr) {
        return 0;
    }
    char quota[32] = {};
    unsigned long long period = 0;
    int fields = std::fscanf(file, "%31s %llu", quota, &period);
    std::fclose(file);
    if (fields != 2 || period == 0 || std::strcmp(quota, "max") == 0) {
        return 0;
    }
    unsigned long long microseconds = std::strtoull(quota, nullptr, 10);
    if (microseconds == 0) {
        return 0;
    }
    unsigned long long cpus = (microseconds + period - 1) / period;
    return cpus > most_threads ? most_threads : static_cast<uint32_t>(cpus);
}

// The smallest quota on the way from this process's cgroup up to the root
// of the hierarchy; a parent's quota binds its children too.
uint32_t cgroup_quota() {
    std::string path;
    if (std::FILE* file = std::fopen("/proc/self/cgroup", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            if (std::strncmp(line, "0::", 3) == 0) {
                path = line + 3;
                while (!path.empty() && (path.back() == '\n' || path.back() == '/')) {
                    path.pop_back();
                }
            }
        }
        std::fclose(file);
    }
    uint32_t least = 0;
    for (;;) {
        uint32_t quota = quota_of("/sys/fs/cgroup" + path);
        if (quota != 0 && (least == 0 || quota < least)) {
            least = quota;
        }
        size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos) {
            break;
        }
        path.resize(slash);
    }
    return least;
}

}  // namespace

uint32_t usable_processors() {
    uint32_t count = 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int cpus = CPU_COUNT(&set);
        count = cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
    }
    uint32_t quota = cgroup_quota();
    if (quota != 0 && quota < count) {
        count = quota;
    }
    return count > most_threads ? most_threads : count;
}

uint32_t resolve_threads(uint32_t requested) {
    if (requested == 0) {
        return usable_processors();
    }
    return requested > most_threads ? most_threads : requested;
}
