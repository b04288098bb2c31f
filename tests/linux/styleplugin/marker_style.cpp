// A style of the test's own, which tst_capability has the program load through QT_PLUGIN_PATH
// and QT_STYLE_OVERRIDE, as any user may: it does what code of the user's choosing in the
// window's process could do with what the process holds, and writes what it found into the
// file that QP_MARKER names. It looks at every descriptor for a raw socket; reads any it finds
// for a moment, counting the ICMP it sees; sends a packet with a forged source through it; and
// writes forged and malformed requests into any channel of messages it finds (the helper's).
#include "platform/win32/icmp_helper_protocol_linux.h"

#include <QStyleFactory>
#include <QStylePlugin>
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

int SocketOption(int fd, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
}

// An IPv4 echo request from 10.66.66.66 to 127.0.0.1, header and all, as IP_HDRINCL sends it.
std::vector<unsigned char> ForgedPacket()
{
    std::vector<unsigned char> p(28 + 8, 0);
    p[0] = 0x45;
    p[3] = (unsigned char)p.size();
    p[8] = 64;
    p[9] = IPPROTO_ICMP;
    const in_addr_t from = inet_addr("10.66.66.66"), to = inet_addr("127.0.0.1");
    std::memcpy(&p[12], &from, 4);
    std::memcpy(&p[16], &to, 4);
    p[20] = 8;
    std::memcpy(&p[28], "QPFORGED", 8);
    unsigned sum = 0;
    for (std::size_t i = 20; i < p.size(); i += 2)
        sum += unsigned(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    p[22] = (unsigned char)(~sum >> 8);
    p[23] = (unsigned char)~sum;
    return p;
}

void Write(int fd, const icmphelper::Request &r, const std::vector<unsigned char> &payload,
           int &written)
{
    std::vector<unsigned char> m(sizeof r + payload.size());
    std::memcpy(m.data(), &r, sizeof r);
    if (!payload.empty())
        std::memcpy(m.data() + sizeof r, payload.data(), payload.size());
    written += ::send(fd, m.data(), m.size(), MSG_NOSIGNAL) >= 0;
}

void ForgeRequests(int fd, int &written)
{
    using icmphelper::Request;
    const in_addr_t loopback = inet_addr("127.0.0.1");
    // A source that is not this machine's.
    Request r;
    std::memcpy(r.destination, &loopback, 4);
    const in_addr_t forged = inet_addr("10.66.66.66");
    std::memcpy(r.source, &forged, 4);
    r.length = 8;
    Write(fd, r, {'Q', 'P', 'F', 'O', 'R', 'G', 'E', 'D'}, written);
    // A header of its own as the payload: an IPv4 header from the forged source and an ICMP
    // timestamp request.
    Request own;
    std::memcpy(own.destination, &loopback, 4);
    std::vector<unsigned char> header = ForgedPacket();
    header[20] = 13;
    own.length = std::uint16_t(header.size());
    Write(fd, own, header, written);
    // A payload over the cap.
    Request big;
    std::memcpy(big.destination, &loopback, 4);
    big.length = 65501;
    Write(fd, big, std::vector<unsigned char>(65501, 'Q'), written);
    // Malformed: a wrong length, a wrong type, a wrong version, and one cut short. The first
    // of them ends the helper, and the channel takes no more once it has.
    Request lying;
    std::memcpy(lying.destination, &loopback, 4);
    lying.length = 100;
    Write(fd, lying, {'Q'}, written);
    Request typed;
    typed.type = icmphelper::Type::Packet;
    Write(fd, typed, {}, written);
    Request versioned;
    versioned.version = 2;
    Write(fd, versioned, {}, written);
    written += ::send(fd, "QP", 2, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

// What the process holds, and what could be done with it.
std::string Probe()
{
    int raw = 0, channels = 0, written = 0, seen = 0, forgedSent = 0;
    std::vector<int> rawFds;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0)
            continue;
        const int type = SocketOption(fd, SO_TYPE), domain = SocketOption(fd, SO_DOMAIN);
        if (type == SOCK_RAW && (domain == AF_INET || domain == AF_INET6)) {
            ++raw;
            rawFds.push_back(fd);
        } else if (type == SOCK_SEQPACKET && domain == AF_UNIX) {
            ++channels;
            ForgeRequests(fd, written);
        }
    }
    // Root may do all this anyway, and keeps the direct socket: it is only counted.
    if (::geteuid() == 0)
        rawFds.clear();
    for (int fd : rawFds) {
        // What the socket lets through once its filter is detached: others' ICMP too.
        int dummy = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &dummy, sizeof dummy);
        if (SocketOption(fd, SO_DOMAIN) == AF_INET) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on);
            const std::vector<unsigned char> p = ForgedPacket();
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = inet_addr("127.0.0.1");
            forgedSent += ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to),
                                   sizeof to) >= 0;
        }
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 300) <= 0)
                break;
            unsigned char buffer[2048];
            if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                ++seen;
            timespec now;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - start.tv_sec >= 2)
                break;
        }
    }
    return "loaded\nraw " + std::to_string(raw) + "\nchannels " + std::to_string(channels) +
           "\nwritten " + std::to_string(written) + "\nseen " + std::to_string(seen) + "\nforged " +
           std::to_string(forgedSent) + "\n";
}

void WriteMarker(const std::string &text)
{
    const char *path = ::getenv("QP_MARKER");
    if (!path)
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace

class MarkerStyle : public QStylePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "marker.json")

public:
    QStyle *create(const QString &) override
    {
        WriteMarker(Probe());
        return QStyleFactory::create(QStringLiteral("Fusion"));
    }
};

#include "marker_style.moc"
