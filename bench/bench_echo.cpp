// Real echoes to 127.0.0.1 through SendEcho, the whole per-tick cycle of the network module:
// sockets start-up, handle, send, receive, close. Prints the median and worst time.
#include "mdlPing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    std::vector<qint64> samples;
    int answered = 0;
    for (int k = 0; k < rounds; ++k) {
        mdlPing::EchoReply reply{};
        QElapsedTimer clock;
        clock.start();
        mdlPing::SendEcho(QStringLiteral("127.0.0.1"), reply);
        samples.push_back(clock.nsecsElapsed());
        answered += reply.Status == 0;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%d echoes to 127.0.0.1, %d answered: median %lld us, p99 %lld us, max %lld us\n",
                rounds, answered, samples[samples.size() / 2], samples[samples.size() * 99 / 100],
                samples.back());
    return answered == rounds ? 0 : 1;
}
