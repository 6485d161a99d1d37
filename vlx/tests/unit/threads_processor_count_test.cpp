/*
 * Checks how many threads an automatic count gives: the processors in the affinity mask, lowered
 * to a control-group CPU quota, then kept between 1 and MAX_THREADS. The quota cases build a
 * scratch directory tree and pass its root along with a made-up group listing, so the machine's
 * own groups don't affect them. Other tables check the line parser and the combining rule on plain
 * numbers. The mask and resolved-count tests run against the real process, so they compare with
 * what the scheduler reports.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "threads/processor_count.h"

namespace {

// A control-group tree in a scratch folder: each file is "PATH=CONTENT"
// under the tree's root.
struct QuotaCase {
    const char* label;
    const char* self_cgroup;  // what /proc/self/cgroup would read
    std::vector<std::string> files;
    // Expected limit in whole processors, rounded up: 250000 over 100000 is 2.5 and gives 3. Zero
    // means no limit.
    int32_t quota;
};

// The same cases as qelp's processor count test: both programs take one
// rule for -j0.
const QuotaCase QUOTA_CASES[] = {
    {"no quota anywhere", "0::/user.slice/session.scope\n", {"user.slice/cpu.max=max 100000\n"}, 0},
    {"no files at all", "0::/a/b\n", {}, 0},
    {"quota on the root", "0::/\n", {"cpu.max=200000 100000\n"}, 2},
    {"quota on the own group", "0::/a/b\n", {"a/b/cpu.max=150000 100000\n"}, 2},
    {"a parent's quota binds", "0::/a/b/c\n", {"a/cpu.max=300000 100000\n", "a/b/c/cpu.max=max 100000\n"}, 3},
    {"the smallest on the way up", "0::/a/b\n",
     {"cpu.max=800000 100000\n", "a/cpu.max=400000 100000\n", "a/b/cpu.max=250000 100000\n"}, 3},
    {"groups off the way do not count", "0::/a/b\n", {"a/c/cpu.max=100000 100000\n", "a/b/cpu.max=max 100000\n"}, 0},
    {"a fraction rounds up", "0::/a\n", {"a/cpu.max=50000 100000\n"}, 1},
    {"a trailing slash and no newline", "0::/a/", {"a/cpu.max=200000 100000"}, 2},
    {"a quota past the most threads", "0::/\n", {"cpu.max=999999999999 1\n"}, MAX_THREADS},
    {"a zero period", "0::/a\n", {"a/cpu.max=100000 0\n"}, 0},
    {"garbage", "0::/a\n", {"a/cpu.max=garbage\n"}, 0},
    {"v2 beside v1 lines", "12:cpu,cpuacct:/v1\n0::/a\n", {"a/cpu.max=200000 100000\n",
      "cpu/v1/cpu.cfs_quota_us=100000\n", "cpu/v1/cpu.cfs_period_us=100000\n"}, 2},
    {"v1 cpu controller", "11:memory:/m\n4:cpu,cpuacct:/docker/x\n",
     {"cpu/docker/x/cpu.cfs_quota_us=250000\n", "cpu/docker/x/cpu.cfs_period_us=100000\n"}, 3},
    {"v1 parent's quota", "4:cpuacct,cpu:/docker/x\n",
     {"cpu/docker/cpu.cfs_quota_us=100000\n", "cpu/docker/cpu.cfs_period_us=100000\n",
      "cpu/docker/x/cpu.cfs_quota_us=-1\n", "cpu/docker/x/cpu.cfs_period_us=100000\n"}, 1},
    {"v1 without a limit", "4:cpu:/g\n", {"cpu/g/cpu.cfs_quota_us=-1\n", "cpu/g/cpu.cfs_period_us=100000\n"}, 0},
    {"v1 without the cpu controller", "4:cpuset:/g\n",
     {"cpu/g/cpu.cfs_quota_us=100000\n", "cpu/g/cpu.cfs_period_us=100000\n"}, 0},
    {"a path that climbs out", "0::/../../etc\n", {"cpu.max=200000 100000\n"}, 2},
    {"nothing to read", "", {"cpu.max=200000 100000\n"}, 0},
};

// Splits each entry at its first equals sign into a path and the file's exact content, so a case
// can leave out the final newline. The caller removes the returned folder.
std::string MakeTree(const QuotaCase& c) {
    char name[] = "/tmp/vlx_cgroup_XXXXXX";
    const std::string root = mkdtemp(name);
    for (const std::string& file : c.files) {
        const size_t equals = file.find('=');
        const std::string path = root + "/" + file.substr(0, equals);
        // Starts after the slash that follows the root, so a/b/cpu.max creates a, then a/b, while
        // a bare cpu.max creates nothing. The mkdir result is ignored because entries of one case
        // may share parents.
        for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        FILE* out = std::fopen(path.c_str(), "w");
        std::fputs(file.c_str() + equals + 1, out);
        std::fclose(out);
    }
    return root;
}

TEST(ProcessorCount, QuotaOfTheGroupsOnTheWayUp) {
    for (const QuotaCase& c : QUOTA_CASES) {
        const std::string root = MakeTree(c);
        // A mismatch must not end the test here, or the tree would stay behind.
        EXPECT_EQ(c.quota, CgroupCpuQuota(root.c_str(), c.self_cgroup)) << c.label;
        EXPECT_EQ(0, std::system(("rm -rf '" + root + "'").c_str()));
    }
    EXPECT_EQ(0, CgroupCpuQuota(nullptr, "0::/\n"));
    EXPECT_EQ(0, CgroupCpuQuota("/nonexistent/cgroup", "0::/a\n"));
}

TEST(ProcessorCount, AffinityLoweredToTheQuota) {
    struct Row {
        int32_t affinity;
        int32_t quota;
        int32_t processors;
    };
    // A quota of 0 leaves the affinity as it is, and a quota above it never raises it. An affinity
    // of 0 still gives one processor.
    const Row rows[] = {
        {8, 0, 8}, {8, 3, 3}, {2, 5, 2}, {1, 0, 1}, {0, 0, 1}, {0, 4, 1}, {4096, 0, MAX_THREADS}, {4096, 2000, MAX_THREADS},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.processors, ProcessorsWithin(row.affinity, row.quota)) << row.affinity << " " << row.quota;
}

// The process's own mask, narrowed for the test: -j0 follows it.
TEST(ProcessorCount, AffinityMaskOfTheProcess) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof saved, &saved));
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
        if (CPU_ISSET(cpu, &saved)) first = cpu;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    // With one processor in the mask the answer is 1 whatever quota the machine has, since a quota
    // can't lower it further.
    EXPECT_EQ(1, CountUsableProcessors());
    EXPECT_EQ(1, ResolveThreadCount(0));
    // An explicit request isn't cut down to the mask.
    EXPECT_EQ(7, ResolveThreadCount(7));
    // The mask belongs to the running thread and would narrow later tests, so it is put back. The
    // checks above are non-fatal so that this line is reached.
    ASSERT_EQ(0, sched_setaffinity(0, sizeof saved, &saved));
}

TEST(ProcessorCount, CpuMaxLines) {
    struct Row {
        const char* line;
        int32_t processors;
    };
    // Negative, missing or zero parts count as no limit, while an enormous quota is capped.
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
    // An upper bound, not an equality, because a quota may lower the count below the mask.
    EXPECT_LE(usable, CPU_COUNT(&set));
    struct Row {
        int32_t requested;
        int32_t resolved;
    };
    // Zero and negative requests both select the automatic count. 1024 passes unchanged and 1025
    // is the first to be cut.
    const Row rows[] = {
        {0, usable}, {-3, usable}, {1, 1}, {7, 7}, {1024, 1024}, {1025, 1024}, {100000, 1024},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.resolved, ResolveThreadCount(row.requested)) << row.requested;
}

}  // namespace
