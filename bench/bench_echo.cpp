// Real echoes to 127.0.0.1 through SendEcho, the whole per-tick cycle of the network module:
// sockets start-up, handle, send, receive, close, clean-up. Prints "name: value" lines.
//
//   bench_echo N         N echoes back to back: the steady cost per echo (the round's total
//                        over N, as a peer's run of N is timed); then N more, each timed, for
//                        the median and the 99th percentile
//   bench_echo N PAUSE   N echoes with PAUSE microseconds between them, as the window's ticks
//                        leave the socket idle: the median cost of one
//   bench_echo -6 ...    the same to ::1 over ICMPv6, its figures named echo6_...
#include "net/mdlPing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool v6 = argc > 1 && std::strcmp(argv[1], "-6") == 0;
    if (v6) {
        --argc;
        ++argv;
    }
    const char16_t *const address = v6 ? u"::1" : u"127.0.0.1";
    const char *const name = v6 ? "echo6" : "echo";
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int pauseUs = argc > 2 ? std::max(0, atoi(argv[2])) : -1;
    int answered = 0;
    auto echo = [&] {
        mdlPing::EchoReply reply{};
        mdlPing::SendEcho(address, reply);
        answered += reply.Status == 0;
    };
    auto us = [](qint64 ns) { return double(ns) / 1000.0; };
    std::vector<qint64> samples;
    samples.reserve(std::size_t(rounds));
    if (pauseUs >= 0) {
        for (int k = 0; k < rounds; ++k) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
            QElapsedTimer clock;
            clock.start();
            echo();
            samples.push_back(clock.nsecsElapsed());
        }
        std::sort(samples.begin(), samples.end());
        std::printf("%s_paused_us: %.2f\n", name, us(samples[samples.size() / 2]));
    } else {
        // The round as a whole, with no clock read between echoes (a peer's run is timed so);
        // then each echo on its own, for the spread.
        QElapsedTimer whole;
        whole.start();
        for (int k = 0; k < rounds; ++k)
            echo();
        const qint64 total = whole.nsecsElapsed();
        for (int k = 0; k < rounds; ++k) {
            QElapsedTimer clock;
            clock.start();
            echo();
            samples.push_back(clock.nsecsElapsed());
        }
        std::sort(samples.begin(), samples.end());
        std::printf("%s_us: %.2f\n", name, us(total) / rounds);
        std::printf("%s_median_us: %.2f\n", name, us(samples[samples.size() / 2]));
        std::printf("%s_p99_us: %.2f\n", name, us(samples[samples.size() * 99 / 100]));
    }
    const int echoes = pauseUs >= 0 ? rounds : 2 * rounds;
    std::printf("%s_answered: %d/%d\n", name, answered, echoes);
    return answered == echoes ? 0 : 1;
}
