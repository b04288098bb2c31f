// Real echoes to 127.0.0.1 through SendEcho, the whole per-tick cycle of the network module:
// sockets start-up, handle, send, receive, close, clean-up. Prints "name: value" lines.
#include "net/mdlPing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    std::vector<qint64> samples;
    int answered = 0;
    for (int k = 0; k < rounds; ++k) {
        mdlPing::EchoReply reply{};
        QElapsedTimer clock;
        clock.start();
        mdlPing::SendEcho(u"127.0.0.1", reply);
        samples.push_back(clock.nsecsElapsed());
        answered += reply.Status == 0;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("echo_us: %.2f\n", double(samples[samples.size() / 2]) / 1000.0);
    std::printf("echo_p99_us: %.2f\n", double(samples[samples.size() * 99 / 100]) / 1000.0);
    std::printf("echo_answered: %d/%d\n", answered, rounds);
    return answered == rounds ? 0 : 1;
}
