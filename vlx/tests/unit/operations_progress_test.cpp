// The progress helper: the values its callback sees and the kill flag.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "operations/progress_helper.h"

namespace {

// Drives the progress helper directly, without files, and compares the values it writes to the
// percent variable, passes to the callback and returns for the kill flag. Record appends to a
// global shared by the tests, so each test that reads it clears it first.
std::vector<int32_t> g_seen;
void Record(int32_t value) { g_seen.push_back(value); }

TEST(ProgressHelper, TenStepsReportEachMidpoint) {
    g_seen.clear();
    int32_t percent = 1;
    CVLXProgressHelper progress(10, &percent, Record, nullptr);
    // Before the first step the position is half a step below zero: -0.5 / 10 x 100000.
    EXPECT_EQ(-5000, percent);
    EXPECT_TRUE(g_seen.empty());
    // A step of -1 advances by one; any other number, such as the 10 below, sets the position.
    for (int i = 0; i < 10; i++) progress.UpdateProgress(-1, false);
    // The position is already 10, so only the true argument, which forces a report, brings the
    // repeated 95000.
    progress.UpdateProgress(10, true);
    // Single precision throughout: 0.65f x 100000 rounds to 64999.996 (the
    // float just below 65000), while 0.95f x 100000 rounds up to 95000.
    const std::vector<int32_t> expected = {5000,  15000, 25000, 35000, 45000, 55000,
                                           64999, 75000, 85000, 95000, 95000};
    EXPECT_EQ(expected, g_seen);
    EXPECT_EQ(95000, percent);
}

TEST(ProgressHelper, SmallStepsAreGatheredAndValuesCapped) {
    g_seen.clear();
    int32_t percent = 0;
    CVLXProgressHelper progress(1000, &percent, Record, nullptr);
    // One step is worth 100, so step 11 gives 1050 and step 21 gives 2050. Step 25 stands at 2450,
    // too close to the last report for another.
    for (int i = 0; i < 25; i++) progress.UpdateProgress(-1, false);
    // 24.5 thousandths of the way: reported at 1050, 2050 ... only whole 1000 strides.
    EXPECT_EQ((std::vector<int32_t>{1050, 2050}), g_seen);
    progress.UpdateProgress(5000, false);
    EXPECT_EQ(100000, percent);
    EXPECT_EQ(100000, g_seen.back());
}

TEST(ProgressHelper, NoStepsMeansDone) {
    g_seen.clear();
    int32_t percent = 0;
    CVLXProgressHelper progress(0, &percent, Record, nullptr);
    // With no steps to divide by, the constructor itself reports completion.
    EXPECT_EQ((std::vector<int32_t>{100000}), g_seen);
    progress.UpdateProgress(-1, false);
    EXPECT_EQ(100000, percent);
    CVLXProgressHelper quiet(5, nullptr, nullptr, nullptr);
    quiet.UpdateProgress(-1, true);  // nothing to report to, nothing breaks
    EXPECT_EQ(0, quiet.CheckKillFlag());
}

TEST(ProgressHelper, KillFlagValues) {
    struct Row {
        int32_t flag;
        int32_t expected;
    };
    // Any value here other than 0 stops, negative ones included; the pause value is tested
    // separately below.
    for (const Row& row : {Row{0, 0}, Row{1, -1}, Row{4000, -1}, Row{-2, -1}}) {
        int32_t flag = row.flag;
        CVLXProgressHelper progress(1, nullptr, nullptr, &flag);
        EXPECT_EQ(row.expected, progress.CheckKillFlag()) << row.flag;
    }
}

TEST(ProgressHelper, PauseLastsUntilAnotherThreadDecides) {
    // Both decisions are needed: a check that returned at once with a fixed answer would pass one
    // of them.
    for (int32_t decision : {0, 1}) {
        int32_t flag = KILL_FLAG_PAUSE;
        CVLXProgressHelper progress(1, nullptr, nullptr, &flag);
        std::thread other([&flag, decision] {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            *static_cast<volatile int32_t*>(&flag) = decision;
        });
        const int32_t result = progress.CheckKillFlag();
        // The thread refers to the local flag, so it has to finish before the flag goes out of
        // scope.
        other.join();
        EXPECT_EQ(decision == 0 ? 0 : -1, result);
    }
}

}  // namespace
