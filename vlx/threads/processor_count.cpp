/*
 * Works out how many threads to run from two limits: the processors in the affinity mask and the
 * CPU quota of the process's control groups. The group's path comes from the text of
 * /proc/self/cgroup, and the quota files are then read from that group upwards, keeping the
 * smallest limit. A quota of 0 means "no limit" throughout, so an unreadable file just drops out
 * of the result. A positive request skips all of this and is only capped.
 */
#include "threads/processor_count.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>

namespace {

int32_t CountAffinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// Reads until fread returns nothing, since files under /proc do not report a useful size. `text`
// is left untouched when the file cannot be opened.
bool ReadText(const std::string& path, std::string* text) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    char chunk[4096];
    size_t got = 0;
    text->clear();
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
    std::fclose(file);
    return true;
}

// The quota that one group's own files set; 0 without one.
int32_t GroupQuota(const std::string& folder, bool version2) {
    std::string quota;
    if (version2) return ReadText(folder + "/cpu.max", &quota) ? ParseCpuMaxQuota(quota.c_str()) : 0;
    std::string period;
    if (!ReadText(folder + "/cpu.cfs_quota_us", &quota) ||
        !ReadText(folder + "/cpu.cfs_period_us", &period))
        return 0;
    for (char& c : quota)
        if (c == '\n') c = ' ';
    return ParseCpuMaxQuota((quota + " " + period).c_str());
}

// Compares whole names between commas, so "cpuset" alone does not match, while "cpuset,cpu"
// matches on its second name.
bool ListHoldsCpu(const std::string& controllers) {
    size_t start = 0;
    for (;;) {
        const size_t comma = controllers.find(',', start);
        const size_t stop = comma == std::string::npos ? controllers.size() : comma;
        if (controllers.compare(start, stop - start, "cpu") == 0) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

// "ID:CONTROLLERS:PATH" lines: the v2 group's path, or else the path of the
// v1 group that holds the cpu controller. False when neither is there.
bool FindOwnGroup(const char* self_cgroup, std::string* path, bool* version2) {
    bool found_v1 = false;
    const char* line = self_cgroup;
    while (line != nullptr && *line != '\0') {
        const char* end = std::strchr(line, '\n');
        const std::string entry = end != nullptr ? std::string(line, end) : std::string(line);
        line = end != nullptr ? end + 1 : nullptr;
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? std::string::npos : entry.find(':', first + 1);
        // Only the first two colons split the entry, so a path may contain colons itself. Lines
        // with fewer are skipped.
        if (second == std::string::npos) continue;
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        if (entry.compare(0, first, "0") == 0 && controllers.empty()) {
            *path = entry.substr(second + 1);
            *version2 = true;
            return true;
        }
        // The first v1 match is kept but the scan goes on, because a v2 line further down still
        // takes precedence.
        if (!found_v1 && ListHoldsCpu(controllers)) {
            *path = entry.substr(second + 1);
            found_v1 = true;
        }
    }
    *version2 = false;
    return found_v1;
}

}  // namespace

int32_t ParseCpuMaxQuota(const char* line) {
    if (line == nullptr) return 0;
    char* end = nullptr;
    const long long quota = std::strtoll(line, &end, 10);
    // For "max", strtoll consumes nothing and leaves `end` at `line`.
    if (end == line || quota <= 0) return 0;  // "max", "-1" or nothing
    const long long period = std::strtoll(end, nullptr, 10);
    if (period <= 0) return 0;
    // Rounds up, so a fraction of a processor still counts as one: "150000 100000" gives 249999 /
    // 100000 = 2, and "50000 100000" gives 1.
    const long long processors = (quota + period - 1) / period;
    return processors > MAX_THREADS ? MAX_THREADS : static_cast<int32_t>(processors);
}

int32_t CgroupCpuQuota(const char* cgroup_root, const char* self_cgroup) {
    std::string path;
    bool version2 = false;
    if (cgroup_root == nullptr || !FindOwnGroup(self_cgroup, &path, &version2)) return 0;
    const std::string top = version2 ? std::string(cgroup_root) : std::string(cgroup_root) + "/cpu";
    // A path that climbs out of the hierarchy is not followed.
    if (path.find("..") != std::string::npos) path.clear();
    while (!path.empty() && path.back() == '/') path.pop_back();
    int32_t least = 0;
    // Drops one path component per turn: "/a/b" reads the files of "/a/b", "/a" and finally the
    // top folder itself, where the empty path ends the loop.
    for (;;) {
        const int32_t quota = GroupQuota(top + path, version2);
        // A level without a quota returns 0 and must not replace a real limit found lower down.
        if (quota > 0 && (least == 0 || quota < least)) least = quota;
        const size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos) break;
        path.resize(slash);
    }
    return least;
}

// An affinity of 8 with a quota of 3 gives 3; with a quota of 0 it stays 8.
int32_t ProcessorsWithin(int32_t affinity_processors, int32_t quota) {
    int32_t count = affinity_processors > 0 ? affinity_processors : 1;
    if (quota > 0 && quota < count) count = quota;
    return count > MAX_THREADS ? MAX_THREADS : count;
}

int32_t CountUsableProcessors() {
    std::string self_cgroup;
    int32_t quota = 0;
    if (ReadText("/proc/self/cgroup", &self_cgroup))
        quota = CgroupCpuQuota("/sys/fs/cgroup", self_cgroup.c_str());
    return ProcessorsWithin(CountAffinityProcessors(), quota);
}

int32_t ResolveThreadCount(int32_t requested) {
    if (requested <= 0) return CountUsableProcessors();
    return requested > MAX_THREADS ? MAX_THREADS : requested;
}
