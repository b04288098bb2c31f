// The times of the result lines and the total kept beside them, against a plain recount.
#include "ui/TimeList.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

long long Recount(const std::vector<std::int32_t> &v, std::size_t n)
{
    long long total = 0;
    for (std::size_t i = 1; i <= n && i < v.size(); ++i)
        total += v[i];
    return total;
}

// A number in [low, high), the same sequence for a seed on both builds.
class Random
{
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    long long Bounded(long long low, long long high)
    {
        return low + static_cast<long long>(engine_() % static_cast<std::uint64_t>(high - low));
    }
    long long Bounded(long long high) { return Bounded(0, high); }

private:
    std::mt19937_64 engine_;
};

TEST(TimeList, Operations)
{
    for (std::uint32_t seed : {1u, 2u, 3u, 42u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Random resizes, writes, drops and clears; after each, the kept total is the recount.
        Random random(seed);
        TimeList times;
        std::vector<std::int32_t> model;
        for (int step = 0; step < 3000; ++step) {
            const int op = int(random.Bounded(100));
            if (op < 40) {
                std::size_t n = std::size_t(random.Bounded(60));
                std::int32_t fill = std::int32_t(random.Bounded(5));
                times.resize(n, fill);
                model.resize(n, fill);
            } else if (op < 80 && !model.empty()) {
                std::size_t i = std::size_t(random.Bounded((long long)model.size()));
                std::int32_t v = std::int32_t(random.Bounded(-300, 70000));
                times.set(i, v);
                model[i] = v;
            } else if (op < 95) {
                times.DropFirstLine();
                if (model.size() >= 2)
                    model.erase(model.begin() + 1);
            } else {
                times.clear();
                model.clear();
            }
            ASSERT_EQ(times.Values(), model) << "step " << step;
            const std::size_t lines = model.empty() ? 0 : model.size() - 1;
            ASSERT_EQ(times.TotalOfLines(lines), Recount(model, lines)) << "step " << step;
            ASSERT_EQ(times.TotalOfLines(lines + 3), Recount(model, lines + 3)) << "step " << step;
            if (lines > 0) {
                ASSERT_EQ(times.TotalOfLines(lines - 1), Recount(model, lines - 1))
                    << "step " << step;
            }
        }
    }
}

TEST(TimeList, OutOfRange)
{
    TimeList times{0, 5};
    EXPECT_THROW(times.set(2, 1), std::out_of_range);
    EXPECT_THROW(times.at(2), std::out_of_range);
    EXPECT_EQ(times.TotalOfLines(1), 5LL);
    EXPECT_EQ(times.Values(), (std::vector<std::int32_t>{0, 5}));
}

TEST(TimeList, ElementZeroIsNoLine)
{
    TimeList times;
    times.assign(4, 7);
    EXPECT_EQ(times.TotalOfLines(3), 21LL);
    times.set(0, 1000);
    EXPECT_EQ(times.TotalOfLines(3), 21LL);
    times.resize(1);
    EXPECT_EQ(times.TotalOfLines(0), 0LL);
}

} // namespace
