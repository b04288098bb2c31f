// Echoes to 127.0.0.1 through the ICMP helper against the direct raw socket that root's start
// keeps, in one process, rounds interleaved: the cost of one whole cycle (handle, send, receive,
// close) and the round trip each path reports. Needs root: the raw socket is opened here, and
// the helper, started by root, holds one too. Prints "name: value" lines.
//
//   bench_helper HELPER [ROUNDS [PAUSE_US]]
//
// Each round: a burst of echoes back to back within the helper's send burst (the steady cost,
// its total over its echoes, as echo_us is measured), then a pause for its rate cap to fill
// again; then echoes paced PAUSE_US apart (3000 by default, below the cap), as ticks leave the
// helper idle between them, each timed (medians). Both paths get the same.
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/icmpapi.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace win32;

namespace {

class HelperFactory final : public IcmpSocketFactory
{
public:
    explicit HelperFactory(const char *path) : path_(path) {}
    int Open(IcmpSocketKind kind) override { return Refuse(kind); }
    int Open6(IcmpSocketKind kind) override { return Refuse(kind); }
    int StartHelper(bool v6, int &pid) override { return SpawnIcmpHelper(path_, v6, pid); }

private:
    static int Refuse(IcmpSocketKind kind)
    {
        errno = kind == IcmpSocketKind::Datagram ? EACCES : EPERM;
        return -1;
    }
    const char *path_;
};

struct Sample {
    double cycleUs;
    double rttUs;
};

// One whole cycle as the network module makes it; false when unanswered.
bool Echo(Sample &s)
{
    static const char data[] = "Echo This";
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof data + 64];
    const auto start = std::chrono::steady_clock::now();
    HANDLE h = IcmpCreateFile();
    const DWORD n = IcmpSendEcho(h, inet_addr("127.0.0.1"), data, sizeof data - 1, nullptr, reply,
                                 sizeof reply, 255);
    const LONG fine = LastFineRoundTripUs();
    IcmpCloseHandle(h);
    s.cycleUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    s.rttUs = fine;
    return n == 1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_helper HELPER [ECHOES [ROUNDS [PAUSE_US]]]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int pauseUs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3000;
    constexpr int kBurst = 50, kPaced = 50;
    // Root's path: the raw socket its start keeps, serving the system's factory.
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (raw < 0) {
        std::perror("bench_helper: a raw socket (run it as root)");
        return 1;
    }
    AdoptIcmpSocket(raw);
    HelperFactory helper(argv[1]);

    std::vector<double> burst[2], paced[2], rtt[2];
    int answered[2] = {0, 0}, sent[2] = {0, 0};
    for (int round = 0; round < rounds; ++round)
        for (int viaHelper = 0; viaHelper < 2; ++viaHelper) {
            InstallIcmpSocketFactory(viaHelper ? &helper : nullptr);
            Sample s;
            // The rate cap full again (and the helper started, in the first round).
            Echo(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < kBurst; ++k) {
                answered[viaHelper] += Echo(s);
                rtt[viaHelper].push_back(s.rttUs);
            }
            burst[viaHelper].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count() /
                kBurst);
            for (int k = 0; k < kPaced; ++k) {
                std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
                answered[viaHelper] += Echo(s);
                paced[viaHelper].push_back(s.cycleUs);
                rtt[viaHelper].push_back(s.rttUs);
            }
            sent[viaHelper] += kBurst + kPaced;
        }
    InstallIcmpSocketFactory(nullptr);
    EndIcmpHelpers();
    const double rawUs = Median(burst[0]), helperUs = Median(burst[1]);
    const double rawPaced = Median(paced[0]), helperPaced = Median(paced[1]);
    const double rawRtt = Median(rtt[0]), helperRtt = Median(rtt[1]);
    std::printf("echo_raw_us: %.2f\n", rawUs);
    std::printf("echo_helper_us: %.2f\n", helperUs);
    std::printf("echo_helper_added_us: %.2f\n", helperUs - rawUs);
    std::printf("echo_raw_paused_us: %.2f\n", rawPaced);
    std::printf("echo_helper_paused_us: %.2f\n", helperPaced);
    std::printf("echo_helper_paused_added_us: %.2f\n", helperPaced - rawPaced);
    std::printf("echo_raw_rtt_us: %.2f\n", rawRtt);
    std::printf("echo_helper_rtt_us: %.2f\n", helperRtt);
    std::printf("echo_helper_rtt_diff_us: %.2f\n", helperRtt - rawRtt);
    std::printf("echo_helper_answered: %d/%d\n", answered[1], sent[1]);
    std::printf("echo_raw_answered: %d/%d\n", answered[0], sent[0]);
    return answered[0] == sent[0] && answered[1] == sent[1] ? 0 : 1;
}
