/*
 * Works out how many threads a run may use from the affinity mask and the control-group CPU quota.
 * A request of 0 goes through the full calculation, and any other request is only capped. For the
 * quota, the text of /proc/self/cgroup yields one group path, then each folder from that group up
 * to the root is read and the smallest limit is kept. Within the quota code 0 means "no limit",
 * and files that cannot be opened give the same 0, so a system without control groups falls back
 * to the affinity count. Nothing is cached: each call reads the files again.
 */
#include "common/cpu_count.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sched.h>

#include "common/settings.h"

namespace {

bool read_text(const std::string& path, std::string* text) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    // Read in pieces until nothing more comes, because files under /proc do not report a usable
    // size beforehand.
    char chunk[4096];
    size_t got = 0;
    text->clear();
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text->append(chunk, got);
    }
    std::fclose(file);
    return true;
}

// QUOTA and PERIOD in microseconds as processors, rounded up; 0 for no
// limit ("max", -1, nothing, a zero period).
uint32_t processors_of(const char* quota_text, const char* period_text) {
    char* end = nullptr;
    long long quota = std::strtoll(quota_text, &end, 10);
    // With "max 100000" strtoll converts nothing and leaves `end` at the start, so the word needs
    // no test of its own; the v1 value -1 is caught by the sign.
    if (end == quota_text || quota <= 0) {
        return 0;
    }
    long long period = std::strtoll(period_text, &end, 10);
    if (end == period_text || period <= 0) {
        return 0;
    }
    // Adding period - 1 before dividing rounds up: 250000 over 100000 gives 349999 / 100000 = 3.
    // Both values are positive and signed 64-bit, so their sum fits the unsigned type.
    unsigned long long cpus = (static_cast<unsigned long long>(quota) + static_cast<unsigned long long>(period) - 1) /
                              static_cast<unsigned long long>(period);
    return cpus > most_threads ? most_threads : static_cast<uint32_t>(cpus);
}

// The quota that one group's own files set.
uint32_t group_quota(const std::string& folder, bool version_2) {
    std::string quota;
    if (version_2) {
        if (!read_text(folder + "/cpu.max", &quota)) {
            return 0;
        }
        // Both numbers stand in one file; the second parse starts at the blank, which strtoll
        // skips.
        size_t blank = quota.find(' ');
        return blank == std::string::npos ? 0 : processors_of(quota.c_str(), quota.c_str() + blank);
    }
    std::string period;
    if (!read_text(folder + "/cpu.cfs_quota_us", &quota) || !read_text(folder + "/cpu.cfs_period_us", &period)) {
        return 0;
    }
    return processors_of(quota.c_str(), period.c_str());
}

// "ID:CONTROLLERS:PATH" lines: the v2 group's path, or else the path of
// the v1 group that holds the cpu controller. False when neither is there.
bool own_group(const char* self_cgroup, std::string* path, bool* version_2) {
    bool found_v1 = false;
    const char* line = self_cgroup;
    while (line != nullptr && *line != '\0') {
        const char* end = std::strchr(line, '\n');
        std::string entry = end != nullptr ? std::string(line, end) : std::string(line);
        // Moved on before the entry is examined, so that the `continue` below cannot loop on the
        // same line.
        line = end != nullptr ? end + 1 : nullptr;
        size_t first = entry.find(':');
        size_t second = first == std::string::npos ? std::string::npos : entry.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string where = entry.substr(second + 1);
        if (entry.compare(0, first, "0") == 0 && controllers.empty()) {
            *path = where;
            *version_2 = true;
            return true;
        }
        bool holds_cpu = false;
        // Whole names are compared, so "cpuset" or "cpuacct" does not count as "cpu". In
        // "cpu,cpuacct" the first round compares characters 0 to 2 and matches.
        for (size_t start = 0; start <= controllers.size();) {
            size_t comma = controllers.find(',', start);
            size_t stop = comma == std::string::npos ? controllers.size() : comma;
            holds_cpu = holds_cpu || controllers.compare(start, stop - start, "cpu") == 0;
            start = stop + 1;
        }
        // The first v1 match is kept but the scan goes on, since a v2 line further down still
        // takes precedence and overwrites the path.
        if (holds_cpu && !found_v1) {
            *path = where;
            found_v1 = true;
        }
    }
    *version_2 = false;
    return found_v1;
}

uint32_t affinity_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the mask cannot be read, one processor is assumed, so the count never becomes 0.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    int cpus = CPU_COUNT(&set);
    return cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
}

}  // namespace

uint32_t cgroup_cpu_quota(const char* cgroup_root, const char* self_cgroup) {
    std::string path;
    bool version_2 = false;
    if (cgroup_root == nullptr || !own_group(self_cgroup, &path, &version_2)) {
        return 0;
    }
    std::string top = version_2 ? std::string(cgroup_root) : std::string(cgroup_root) + "/cpu";
    // A path that climbs out of the hierarchy is not followed.
    if (path.find("..") != std::string::npos) {
        path.clear();
    }
    // The root group "/" becomes an empty path here, which makes the loop below read the top
    // folder once and stop.
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    uint32_t least = 0;
    // For "/a/b" this reads the folders of /a/b, /a and the top itself, cutting one component each
    // round. The empty path is tested after its quota was read, so the top is included.
    for (;;) {
        uint32_t quota = group_quota(top + path, version_2);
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

uint32_t processors_within(uint32_t affinity_cpus, uint32_t quota) {
    uint32_t count = affinity_cpus > 0 ? affinity_cpus : 1;
    if (quota != 0 && quota < count) {
        count = quota;
    }
    return count > most_threads ? most_threads : count;
}

uint32_t usable_processors() {
    std::string self_cgroup;
    uint32_t quota = 0;
    if (read_text("/proc/self/cgroup", &self_cgroup)) {
        quota = cgroup_cpu_quota("/sys/fs/cgroup", self_cgroup.c_str());
    }
    return processors_within(affinity_processors(), quota);
}

uint32_t resolve_threads(uint32_t requested) {
    if (requested == 0) {
        return usable_processors();
    }
    return requested > most_threads ? most_threads : requested;
}
