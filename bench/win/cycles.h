#pragma once
// Times a number of calls of one echo cycle and prints the median and the 99th percentile of
// one call in microseconds as "PREFIX_us: value" and "PREFIX_p99_us: value", then how many
// were answered. The exit status is 0 only when every echo was answered.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

template <typename Cycle> int TimeCycles(int argc, char **argv, const char *prefix, Cycle cycle)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::vector<long long> samples;
    samples.reserve(rounds);
    int answered = 0;
    for (int k = 0; k < rounds; ++k) {
        const auto start = std::chrono::steady_clock::now();
        answered += cycle() ? 1 : 0;
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%s_us: %.2f\n", prefix, double(samples[samples.size() / 2]) / 1000.0);
    std::printf("%s_p99_us: %.2f\n", prefix, double(samples[samples.size() * 99 / 100]) / 1000.0);
    std::printf("%s_answered: %d/%d\n", prefix, answered, rounds);
    return answered == rounds ? 0 : 1;
}
