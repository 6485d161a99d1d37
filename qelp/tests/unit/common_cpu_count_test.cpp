/*
 * Tests how many processors the program may use, from the limit arithmetic up to the live process.
 * The first test writes a scratch control-group tree for each table row, asks for the quota with
 * that tree as the root, and deletes the tree before the next row. The second feeds plain numbers
 * to the step that lowers an affinity count to a quota. The third narrows the real affinity mask
 * to one CPU, checks the thread count that follows, and restores the mask before its last checks.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cpu_count.h"
#include "common/settings.h"

namespace {

// A control-group tree in a scratch folder: each file is "PATH=CONTENT"
// under the tree's root.
struct quota_case {
    const char* label;
    const char* self_cgroup;  // what /proc/self/cgroup would read
    std::vector<std::string> files;
    // Expected quota in whole processors, with 0 for no limit found. Quota over period rounds up:
    // 250000 / 100000 is 2.5 and gives 3.
    uint32_t quota;
};

// The same cases as vlx's processor count test: both programs take one
// rule for -j0.
const quota_case quota_cases[] = {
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
    {"a quota past the most threads", "0::/\n", {"cpu.max=999999999999 1\n"}, most_threads},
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

std::string make_tree(const quota_case& c) {
    // A writable array, because mkdtemp replaces the X's in place with the name it creates.
    char name[] = "/tmp/qelp_cgroup_XXXXXX";
    std::string root = mkdtemp(name);
    for (const std::string& file : c.files) {
        size_t equals = file.find('=');
        std::string path = root + "/" + file.substr(0, equals);
        // The search starts past the root's own slash, so only folders below it are made. For
        // "a/b/cpu.max" that is "a", then "a/b"; mkdir's failure on a folder left by an earlier
        // file of the same case is ignored.
        for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            mkdir(path.substr(0, slash).c_str(), 0755);
        }
        std::FILE* out = std::fopen(path.c_str(), "w");
        std::fputs(file.c_str() + equals + 1, out);
        std::fclose(out);
    }
    return root;
}

TEST(CpuCount, QuotaOfTheGroupsOnTheWayUp) {
    for (const quota_case& c : quota_cases) {
        std::string root = make_tree(c);
        EXPECT_EQ(cgroup_cpu_quota(root.c_str(), c.self_cgroup), c.quota) << c.label;
        std::string remove = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }
    EXPECT_EQ(cgroup_cpu_quota(nullptr, "0::/\n"), 0u);
    EXPECT_EQ(cgroup_cpu_quota("/nonexistent/cgroup", "0::/a\n"), 0u);
}

TEST(CpuCount, AffinityLoweredToTheQuota) {
    struct row {
        uint32_t affinity;
        uint32_t quota;
        uint32_t processors;
    };
    // A quota of 0 leaves the affinity as it is, an affinity of 0 still gives 1, and the cap at
    // most_threads holds even under a larger quota such as 2000.
    const row rows[] = {
        {8, 0, 8}, {8, 3, 3}, {2, 5, 2}, {1, 0, 1}, {0, 0, 1}, {0, 4, 1}, {4096, 0, most_threads}, {4096, 2000, most_threads},
    };
    for (const row& r : rows) {
        EXPECT_EQ(processors_within(r.affinity, r.quota), r.processors) << r.affinity << " " << r.quota;
    }
}

// The process's own mask, narrowed for the test: -j0 follows it.
TEST(CpuCount, AffinityMaskOfTheProcess) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // Takes a CPU from the current mask, since CPU 0 may not be in it.
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            first = cpu;
        }
    }
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_processors(), 1u);
    EXPECT_EQ(resolve_threads(0), 1u);
    // An explicit count is kept even with one CPU in the mask; only 0 asks for the processors.
    EXPECT_EQ(resolve_threads(7), 7u);
    // The checks since the narrowing are EXPECTs, which carry on after a failure, so this restore
    // is still reached.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    uint32_t all = usable_processors();
    EXPECT_GE(all, 1u);
    // A bound rather than equality, as a quota or the cap can put the result below the mask's
    // count.
    EXPECT_LE(all, static_cast<uint32_t>(CPU_COUNT(&saved)));
    EXPECT_EQ(resolve_threads(5000), most_threads);
}

}  // namespace
