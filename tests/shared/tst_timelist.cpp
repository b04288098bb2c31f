// The session's answered times: their total, their number and their mean, against a plain
// recount.
#include "session/TimeList.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(TimeList, EmptyHasNoMean)
{
    TimeList times;
    EXPECT_TRUE(times.empty());
    EXPECT_EQ(times.Mean(), std::nullopt);
    times.Add(0); // a 0 ms answer is a time
    EXPECT_FALSE(times.empty());
    // The optional keeps a mean of 0 apart from no mean at all, so a caller has to check for a
    // value before using it.
    EXPECT_EQ(times.Mean(), std::optional<double>(0.0));
    times.clear();
    EXPECT_TRUE(times.empty());
    EXPECT_EQ(times.Total(), 0);
    EXPECT_EQ(times.Mean(), std::nullopt);
}

TEST(TimeList, MeanOfWhatWasAdded)
{
    struct Row {
        const char *name;
        std::vector<long long> times;
        double mean;
    };
    // The rows' means are exact in binary, so comparing doubles for equality is sound. Integer
    // division would turn 61 / 2 into 30 instead of 30.5, and leaving out zeros would turn 9 / 3
    // into 9.
    for (const Row &r :
         {Row{"one", {23}, 23.0}, Row{"10, 11, 12", {10, 11, 12}, 11.0},
          Row{"a half", {30, 31}, 30.5}, Row{"zeros count", {0, 0, 9}, 3.0},
          // Far past any 32-bit total: a week of 255 ms answers and more.
          Row{"wide total", std::vector<long long>(4, 2147483647LL), 2147483647.0}}) {
        SCOPED_TRACE(r.name);
        TimeList times;
        for (long long t : r.times)
            times.Add(t);
        EXPECT_EQ(times.size(), r.times.size());
        EXPECT_EQ(times.Mean(), std::optional<double>(r.mean));
    }
}

TEST(TimeList, RandomAddsAndClears)
{
    // Fixed seeds make a failure repeatable: the standard fixes this engine's output, and the
    // plain remainders below avoid the library's own distributions, which may differ.
    for (std::uint32_t seed : {1u, 2u, 42u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        TimeList times;
        std::vector<long long> model;
        for (int step = 0; step < 3000; ++step) {
            // About one step in 50 clears, so the list grows and empties many times within the
            // 3000 steps.
            if (random() % 50 == 0) {
                times.clear();
                model.clear();
            } else {
                long long t = static_cast<long long>(random() % 300);
                times.Add(t);
                model.push_back(t);
            }
            long long total = 0;
            for (long long t : model)
                total += t;
            // A wrong total would carry into the following steps, so the test stops at the first
            // mismatch and names its step.
            ASSERT_EQ(times.Total(), total) << "step " << step;
            ASSERT_EQ(times.size(), model.size()) << "step " << step;
        }
    }
}

} // namespace
