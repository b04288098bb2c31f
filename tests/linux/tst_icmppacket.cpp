// The parser of received ICMP packets, over hand-made buffers: no network involved.
#include "platform/win32/icmp_packet.h"
#include "platform/win32/icmpapi.h"

#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>

using namespace win32;
using icmp::Verdict;

namespace {

// The two bytes of the identifier are equal, so it reads the same in either byte order; the
// sequence number 7, bytes 00 07, does not. Rows that need a foreign identifier use kId + 1, which
// is 0x4243.
constexpr std::uint16_t kId = 0x4242;
constexpr std::uint16_t kSeq = 7;
// inet_addr() gives the address in network byte order, so the builders below copy its four bytes
// into a header as they are. Converting them once more would turn the addresses around.
const IPAddr kTarget = inet_addr("10.200.0.2");
const IPAddr kRouter = inet_addr("10.200.0.9");
const IPAddr kUs = inet_addr("10.200.0.1");
const IPAddr kOther = inet_addr("10.200.0.3");
const IPAddr kGroup = inet_addr("224.0.0.1");

// Copies the vector's bytes, so the result stays valid after the temporary that BuildEchoRequest()
// returns is gone.
QByteArray Bytes(const std::vector<std::uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// Fills in the ICMP checksum of a finished message of at least four bytes. It has to run last: a
// byte changed afterwards makes the parser drop the packet, which the "bad checksum" row relies
// on.
void Checksum(QByteArray &icmpPart)
{
    // The checksum field lies inside the range summed, so it must be zero while the sum is taken,
    // or the old value would be counted in.
    icmpPart[2] = icmpPart[3] = 0;
    auto sum = icmp::InternetChecksum({reinterpret_cast<const std::uint8_t *>(icmpPart.constData()),
                                       std::size_t(icmpPart.size())});
    // High byte first, as on the wire: 0xF7FD is stored as F7 FD.
    icmpPart[2] = char(sum >> 8);
    icmpPart[3] = char(sum);
}

// Puts a 20-byte IPv4 header without options before the payload. The defaults for TTL and TOS, 61
// and 0x10, are the values parse() expects back, so a change here must be made there too. Fields
// not set stay zero, the header's own checksum among them, and the parser has to accept that.
QByteArray Ip(IPAddr from, IPAddr to, const QByteArray &payload, int ttl = 61, int tos = 0x10)
{
    QByteArray h(20, '\0');
    h[0] = 0x45;
    h[1] = char(tos);
    // The total length counts the header: an echo with 9 bytes of data has 8 + 9 = 17 bytes of
    // ICMP, so 37 is stored as 00 25.
    int total = 20 + int(payload.size());
    h[2] = char(total >> 8);
    h[3] = char(total);
    h[8] = char(ttl);
    // Protocol 1 is ICMP. The "not ICMP" row overwrites this byte with 17, UDP.
    h[9] = 1;
    std::memcpy(h.data() + 12, &from, 4);
    std::memcpy(h.data() + 16, &to, 4);
    return h + payload;
}

// Builds an echo message of the given type through the production request builder, then rewrites
// the type. The default data is 9 bytes long, which makes the ICMP part 17 bytes, an odd length
// for the checksum.
QByteArray Echo(int type, std::uint16_t id, std::uint16_t seq, const QByteArray &data = "Echo This")
{
    QByteArray p = Bytes(icmp::BuildEchoRequest(
        id, seq,
        {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())}));
    p[0] = char(type);
    // The type is part of the sum: going from 8 to 0 changes the first 16-bit word from 0x0800 to
    // 0, so the builder's checksum no longer fits.
    Checksum(p);
    return p;
}

// An ICMP error quoting our request's IP header and its first 8 bytes.
QByteArray Error(int type, int code, std::uint16_t id = kId, std::uint16_t seq = kSeq,
                 int quotedBytes = 8, IPAddr to = kTarget)
{
    // The quoted header has TTL 64 and TOS 0 where the outer one has 61 and 0x10, so parse()
    // notices if the two are mixed up. Cutting at 20 + 8 bytes keeps the type, identifier and
    // sequence of our request; its total length field still says 37, more than is quoted.
    QByteArray original = Ip(kUs, to, Echo(8, id, seq), 64, 0).left(20 + quotedBytes);
    QByteArray p(8, '\0');
    p[0] = char(type);
    p[1] = char(code);
    p += original;
    // The checksum covers the quote as well, so it is worked out after the quote is appended.
    Checksum(p);
    return p;
}

// What a raw socket's caller expects. The flags for matching identifier and source keep their
// defaults, and the rows "foreign identifier" and "wrong source" need both checks to be on.
icmp::Expectation Raw()
{
    icmp::Expectation e;
    e.identifier = kId;
    e.sequence = kSeq;
    e.destination = kTarget;
    return e;
}

// On a datagram ICMP socket Linux puts its own identifier into the request, so the one we chose
// does not come back and cannot be compared. Sequence and address are left to tie the answer to
// the echo.
icmp::Expectation Datagram()
{
    icmp::Expectation e = Raw();
    e.matchIdentifier = false;
    return e;
}

// An echo to a multicast group, which any member answers.
icmp::Expectation Group(icmp::Expectation e)
{
    // The group is still what an error's quoted header must name as destination; just the
    // comparison of a reply's sender is turned off, since a member answers from its own address.
    e.destination = kGroup;
    e.matchSource = false;
    return e;
}

} // namespace

// Lets the type be stored in a test table column and fetched again by QFETCH. The macro
// specialises a Qt template, so it must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(icmp::Expectation)

class tst_IcmpPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        // Qt Test runs parse() once for each row made here. The names and types must agree with
        // the QFETCH lines there, and the values in a row must follow the order of these columns.
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("withIpHeader");
        QTest::addColumn<icmp::Expectation>("expect");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("status");
        QTest::addColumn<quint32>("source");
        QTest::addColumn<quint32>("from"); // the sender a datagram socket names

        // Ignored rows can leave out status and source, because parse() returns before it compares
        // them. The casts give the exact column types, as Qt Test checks the type of each value
        // streamed in.
        auto row = [](const char *name, QByteArray p, bool ip, icmp::Expectation e, Verdict v,
                      int status = 0, IPAddr source = 0, IPAddr from = kTarget) {
            QTest::newRow(name) << p << ip << e << int(v) << status << quint32(source)
                                << quint32(from);
        };
        const QByteArray reply = Echo(0, kId, kSeq);
        row("reply", Ip(kTarget, kUs, reply), true, Raw(), Verdict::EchoReply, 0, kTarget);
        // Six zero bytes follow the 37 that the IP header announces. Zeros do not change the
        // checksum, so what shows a mistake is the data length: it must stay 9, which means the
        // parser has to stop at the total length and not at the end of the buffer.
        row("reply with link padding", Ip(kTarget, kUs, reply) + QByteArray(6, '\0'), true, Raw(),
            Verdict::EchoReply, 0, kTarget);
        row("foreign identifier", Ip(kTarget, kUs, Echo(0, kId + 1, kSeq)), true, Raw(),
            Verdict::Ignored);
        row("wrong sequence", Ip(kTarget, kUs, Echo(0, kId, kSeq + 1)), true, Raw(),
            Verdict::Ignored);
        row("wrong source", Ip(kRouter, kUs, reply), true, Raw(), Verdict::Ignored);
        QByteArray corrupt = reply;
        // Flips one bit in the third data byte and leaves the checksum as it was. Type,
        // identifier, sequence and source still match, so the checksum alone gives a reason to
        // ignore the packet.
        corrupt[10] = char(corrupt[10] ^ 0x01);
        row("bad checksum", Ip(kTarget, kUs, corrupt), true, Raw(), Verdict::Ignored);
        // Five bytes are less than the 8-byte ICMP header, and the IP header's total length agrees
        // with the cut: 25.
        row("truncated ICMP", Ip(kTarget, kUs, reply.left(5)), true, Raw(), Verdict::Ignored);
        row("truncated IP header", Ip(kTarget, kUs, reply).left(12), true, Raw(), Verdict::Ignored);
        QByteArray v6 = Ip(kTarget, kUs, reply);
        // Version 6 with the header length still 5, so the version alone is wrong.
        v6[0] = 0x65;
        row("not IPv4", v6, true, Raw(), Verdict::Ignored);
        QByteArray udp = Ip(kTarget, kUs, reply);
        udp[9] = 17;
        row("not ICMP", udp, true, Raw(), Verdict::Ignored);
        // Identifier and sequence are ours here, so a parser that looked at those two alone would
        // take the request for its answer.
        row("our own echo request", Ip(kUs, kTarget, Echo(8, kId, kSeq)), true, Raw(),
            Verdict::Ignored);
        // Advice to the sender, never the fate of the echo: the reply may still come.
        row("redirect", Ip(kRouter, kUs, Error(5, 1)), true, Raw(), Verdict::Ignored);
        row("source quench", Ip(kRouter, kUs, Error(4, 0)), true, Raw(), Verdict::Ignored);
        // The source reported is the member that answered, not the group the echo was sent to.
        row("group member's reply", Ip(kOther, kUs, reply), true, Group(Raw()), Verdict::EchoReply,
            0, kOther);
        row("error about an echo to the group", Ip(kRouter, kUs, Error(3, 1, kId, kSeq, 8, kGroup)),
            true, Group(Raw()), Verdict::Error, IP_DEST_HOST_UNREACHABLE, kRouter);

        struct ErrorRow {
            const char *name;
            int type, code, status;
        };
        // Message type and code on the left, the Windows status on the right. Different codes may
        // share a status: 1 and 13 of type 3 both become IP_DEST_HOST_UNREACHABLE.
        static const ErrorRow errors[] = {
            {"net unreachable", 3, 0, IP_DEST_NET_UNREACHABLE},
            {"host unreachable", 3, 1, IP_DEST_HOST_UNREACHABLE},
            {"protocol unreachable", 3, 2, IP_DEST_PROT_UNREACHABLE},
            {"port unreachable", 3, 3, IP_DEST_PORT_UNREACHABLE},
            {"fragmentation needed", 3, 4, IP_PACKET_TOO_BIG},
            {"source route failed", 3, 5, IP_BAD_ROUTE},
            {"host prohibited", 3, 13, IP_DEST_HOST_UNREACHABLE},
            {"ttl expired in transit", 11, 0, IP_TTL_EXPIRED_TRANSIT},
            {"parameter problem", 12, 0, IP_PARAM_PROBLEM},
        };
        // The errors come from kRouter although the expectation names kTarget. The sender check is
        // for replies; an error belongs to our echo because of the request it quotes, and the
        // router is reported as the source.
        for (auto const &e : errors)
            row(e.name, Ip(kRouter, kUs, Error(e.type, e.code)), true, Raw(), Verdict::Error,
                e.status, kRouter);
        // The kernel keeps reassembly time-outs from datagram sockets: both kinds time out.
        row("ttl expired in reassembly", Ip(kRouter, kUs, Error(11, 1)), true, Raw(),
            Verdict::Ignored);
        row("error about a foreign echo", Ip(kRouter, kUs, Error(3, 1, kId + 1)), true, Raw(),
            Verdict::Ignored);
        row("error about another sequence", Ip(kRouter, kUs, Error(3, 1, kId, kSeq + 1)), true,
            Raw(), Verdict::Ignored);
        // Four quoted ICMP bytes hold type, code and checksum. Identifier and sequence start at
        // bytes 4 and 6, so nothing ties this error to our echo.
        row("error with a short quote", Ip(kRouter, kUs, Error(3, 1, kId, kSeq, 4)), true, Raw(),
            Verdict::Ignored);
        // Identifier and sequence are right, so the destination in the quoted IP header is what
        // rules this one out.
        row("error about another destination", Ip(kRouter, kUs, Error(3, 1, kId, kSeq, 8, kOther)),
            true, Raw(), Verdict::Ignored);

        // A datagram socket delivers the packet from the ICMP header on. The identifier 0x0101
        // differs from kId and must not matter here.
        row("datagram reply, kernel's identifier", Echo(0, 0x0101, kSeq), false, Datagram(),
            Verdict::EchoReply, 0, kTarget);
        row("datagram wrong sequence", Echo(0, 0x0101, kSeq + 2), false, Datagram(),
            Verdict::Ignored);
        row("datagram empty", QByteArray(), false, Datagram(), Verdict::Ignored);
        // The two zeros are the defaults, spelled out to reach the last parameter. Without an IP
        // header the sender is known from the socket alone, so it is passed beside the packet.
        row("datagram reply from another host", Echo(0, 0x0101, kSeq), false, Datagram(),
            Verdict::Ignored, 0, 0, kOther);
        row("datagram reply from a group member", Echo(0, 0x0101, kSeq), false, Group(Datagram()),
            Verdict::EchoReply, 0, kOther, kOther);
    }

    void parse()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, withIpHeader);
        QFETCH(icmp::Expectation, expect);
        QFETCH(int, verdict);
        QFETCH(int, status);
        QFETCH(quint32, source);
        QFETCH(quint32, from);
        // The span borrows the bytes of `packet`, which lives until the end of the function, and
        // the offset in the result is an index into the same buffer.
        std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t *>(packet.constData()), std::size_t(packet.size()));
        // With an IP header the sender argument is 0, so the source compared below can only have
        // come from the header.
        icmp::Parsed p =
            icmp::ParseIcmpPacket(bytes, withIpHeader, expect, withIpHeader ? 0 : from);
        QCOMPARE(int(p.verdict), verdict);
        // For an ignored packet the verdict is the whole result; the other fields are not looked
        // at.
        if (p.verdict == Verdict::Ignored)
            return;
        QCOMPARE(int(p.status), status);
        QCOMPARE(quint32(p.source), source);
        if (withIpHeader) {
            QVERIFY(p.hasIpHeader);
            QCOMPARE(int(p.ttl), 61);
            QCOMPARE(int(p.tos), 0x10);
        }
        // The offset counts from the start of the received buffer: 20 + 8 = 28 with an IP header,
        // 8 without. The length is compared by itself because mid() is given a fixed 9.
        if (p.verdict == Verdict::EchoReply) {
            QCOMPARE(p.dataLength, std::size_t{9});
            QCOMPARE(packet.mid(qsizetype(p.dataOffset), 9), QByteArray("Echo This"));
        }
    }

    // Entries of a datagram socket's error queue: the kernel gives back our own request's ICMP
    // header and where it was going.
    void queuedError_data()
    {
        using icmp::ErrorOrigin;
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        QTest::addColumn<quint32>("originalDestination");
        QTest::addColumn<QByteArray>("quoted");
        QTest::addColumn<icmp::Expectation>("expect");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("status");

        // Carries an identifier other than kId, as the kernel's own would be; Datagram() leaves it
        // unchecked.
        const QByteArray ours = Echo(8, 0x0101, kSeq);
        auto row = [](const char *name, ErrorOrigin origin, int type, int code, int error,
                      IPAddr to, const QByteArray &quoted, icmp::Expectation e, Verdict v,
                      int status = 0) {
            QTest::newRow(name) << int(origin) << type << code << error << quint32(to) << quoted
                                << e << int(v) << status;
        };
        row("host unreachable", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget, ours, Datagram(),
            Verdict::Error, IP_DEST_HOST_UNREACHABLE);
        // The first 8 bytes, the ICMP header without data, are enough to recognise the request.
        // The errno is the same as for "host unreachable", so type and code have to decide the
        // status.
        row("ttl expired", ErrorOrigin::Icmp, 11, 0, EHOSTUNREACH, kTarget, ours.left(8),
            Datagram(), Verdict::Error, IP_TTL_EXPIRED_TRANSIT);
        // An error raised on this machine has no ICMP type or code, so the status comes from the
        // errno: EMSGSIZE becomes IP_PACKET_TOO_BIG.
        row("local: message too long", ErrorOrigin::Local, 0, 0, EMSGSIZE, kTarget, ours,
            Datagram(), Verdict::Error, IP_PACKET_TOO_BIG);
        row("about an echo to the group", ErrorOrigin::Icmp, 3, 3, ECONNREFUSED, kGroup, ours,
            Group(Datagram()), Verdict::Error, IP_DEST_PORT_UNREACHABLE);
        row("ttl expired in reassembly", ErrorOrigin::Icmp, 11, 1, EHOSTUNREACH, kTarget, ours,
            Datagram(), Verdict::Ignored);
        row("redirect", ErrorOrigin::Icmp, 5, 1, EREMOTEIO, kTarget, ours, Datagram(),
            Verdict::Ignored);
        row("source quench", ErrorOrigin::Icmp, 4, 0, EREMOTEIO, kTarget, ours, Datagram(),
            Verdict::Ignored);
        row("about another destination", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kOther, ours,
            Datagram(), Verdict::Ignored);
        // Sequence 6 where 7 is awaited: a late error about the previous echo must not end the
        // current one.
        row("about an older sequence", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget,
            Echo(8, 0x0101, kSeq - 1), Datagram(), Verdict::Ignored);
        // The sequence takes bytes 6 and 7, so with 7 bytes its second half is missing.
        row("quote too short to tell", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget, ours.left(7),
            Datagram(), Verdict::Ignored);
        // A local error needs the quote as well; without it there is no telling which echo it is
        // about.
        row("nothing quoted", ErrorOrigin::Local, 0, 0, EMSGSIZE, kTarget, QByteArray(), Datagram(),
            Verdict::Ignored);
        row("quoting a reply, not a request", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget,
            Echo(0, 0x0101, kSeq), Datagram(), Verdict::Ignored);
    }

    void queuedError()
    {
        QFETCH(int, origin);
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, error);
        QFETCH(quint32, originalDestination);
        QFETCH(QByteArray, quoted);
        QFETCH(icmp::Expectation, expect);
        QFETCH(int, verdict);
        QFETCH(int, status);
        // The enum and the byte fields travelled through the table as int and are turned back
        // here. `quoted` is again a borrowed span, so the fetched array has to outlive the call.
        icmp::QueuedError e;
        e.origin = icmp::ErrorOrigin(origin);
        e.type = std::uint8_t(type);
        e.code = std::uint8_t(code);
        e.error = error;
        e.offender = kRouter;
        e.originalDestination = originalDestination;
        e.quoted = {reinterpret_cast<const std::uint8_t *>(quoted.constData()),
                    std::size_t(quoted.size())};
        icmp::Parsed p = icmp::ParseQueuedError(e, expect);
        QCOMPARE(int(p.verdict), verdict);
        if (p.verdict == Verdict::Ignored)
            return;
        QCOMPARE(int(p.status), status);
        // The source is the offender set above, for the local error as well as for those from the
        // network.
        QCOMPARE(quint32(p.source), quint32(kRouter));
    }

    void anySourceMayAnswer_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("any");
        QTest::newRow("unicast") << "10.200.0.2" << false;
        QTest::newRow("loopback") << "127.0.0.1" << false;
        QTest::newRow("just below the groups") << "223.255.255.255" << false;
        QTest::newRow("all hosts") << "224.0.0.1" << true;
        QTest::newRow("last group") << "239.255.255.255" << true;
        QTest::newRow("reserved above the groups") << "240.0.0.1" << false;
        QTest::newRow("subnet broadcast, refused by the kernel") << "10.200.0.255" << false;
    }

    void anySourceMayAnswer()
    {
        QFETCH(QString, destination);
        QFETCH(bool, any);
        // The address arrives in network byte order; on a little-endian machine its first octet is
        // the lowest byte, so comparing it as a plain number would not find the range.
        QCOMPARE(icmp::AnySourceMayAnswer(inet_addr(qPrintable(destination))), any);
    }

    void checksumOfAKnownPacket()
    {
        // Type 8, id 1, seq 1, no data: the sum is 0xF7FD.
        auto p = icmp::BuildEchoRequest(1, 1, {});
        // 0x0800 + 0x0001 + 0x0001 = 0x0802, and its complement is 0xF7FD. Summed again with the
        // checksum in place it gives 0xFFFF, whose complement is the 0 checked below.
        QCOMPARE(int(p[2]), 0xF7);
        QCOMPARE(int(p[3]), 0xFD);
        QCOMPARE(icmp::InternetChecksum(p), std::uint16_t{0});
        // An odd last byte counts as the high half of a word: 03 is added as 0x0300, so the result
        // is the complement of 0x0402, 0xFBFD.
        std::vector<std::uint8_t> odd{0x01, 0x02, 0x03};
        QCOMPARE(icmp::InternetChecksum(odd), std::uint16_t(~(0x0102 + 0x0300)));
    }

    void statusFromIcmp_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("net unknown") << 3 << 6 << int(IP_DEST_NET_UNREACHABLE);
        QTest::newRow("host unknown") << 3 << 7 << int(IP_DEST_HOST_UNREACHABLE);
        // An unreachable code not in the table still means unreachable, so it falls back to the
        // host status; an unknown type says nothing and becomes a general failure.
        QTest::newRow("unknown code of 3") << 3 << 99 << int(IP_DEST_HOST_UNREACHABLE);
        QTest::newRow("unknown type") << 42 << 0 << int(IP_GENERAL_FAILURE);
    }

    void statusFromIcmp()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, status);
        QCOMPARE(int(icmp::IpStatusFromIcmp(std::uint8_t(type), std::uint8_t(code))), status);
    }

    // ICMPv6 as both socket kinds give it, without the IPv6 header: what counts is our
    // identifier (raw) and sequence, and the destination's own address; what is malformed,
    // foreign or information is ignored.
    void icmp6Packet_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("matchIdentifier");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("status");
        const QString target = "fd00:1::2", router = "fd00:1::9";
        // Writes the message by hand, with identifier and sequence high byte first. The checksum
        // stays zero, and the parser must accept it: an ICMPv6 checksum also covers the addresses
        // of the IPv6 header, which is not in the buffer.
        auto echo = [](int type, std::uint16_t id, std::uint16_t seq) {
            QByteArray p(8, '\0');
            p[0] = char(type);
            p[4] = char(id >> 8);
            p[5] = char(id);
            p[6] = char(seq >> 8);
            p[7] = char(seq);
            return p + "Echo This";
        };
        // An error quoting the request as it went to `to`, with `nextHeader`.
        auto error = [&](int type, int code, const QString &to, const QByteArray &request,
                         int nextHeader = 58, int version = 6) {
            // Eight bytes of ICMPv6 header, then the 40-byte IPv6 header of the request. Within
            // that header the payload length ends at byte 5, the next header is byte 6, the source
            // starts at 8 and the destination at 24.
            QByteArray e(8 + 40, '\0');
            e[0] = char(type);
            e[1] = char(code);
            e[8] = char(version << 4);
            e[8 + 5] = char(request.size());
            e[8 + 6] = char(nextHeader);
            in6_addr a;
            ::inet_pton(AF_INET6, "fd00:1::1", &a);
            // The same variable serves both addresses, so the source is copied out before the
            // destination is read into it.
            std::memcpy(e.data() + 8 + 8, &a, 16);
            ::inet_pton(AF_INET6, qPrintable(to), &a);
            std::memcpy(e.data() + 8 + 24, &a, 16);
            return e + request;
        };
        const QByteArray ours = echo(128, kId, kSeq);
        // The `raw` argument fills the matchIdentifier column: raw sockets compare the identifier,
        // datagram sockets do not.
        auto row = [](const char *name, const QByteArray &packet, const QString &from, bool raw,
                      Verdict v, int status = 0) {
            QTest::newRow(name) << packet << from << raw << int(v) << status;
        };
        row("our reply", echo(129, kId, kSeq), target, true, Verdict::EchoReply);
        row("datagram: any identifier, the kernel's", echo(129, 0x1111, kSeq), target, false,
            Verdict::EchoReply);
        row("raw: another identifier", echo(129, 0x1111, kSeq), target, true, Verdict::Ignored);
        row("another sequence", echo(129, kId, kSeq + 1), target, true, Verdict::Ignored);
        row("from another host", echo(129, kId, kSeq), "fd00:1::3", true, Verdict::Ignored);
        // Type 0 is the reply in ICMPv4; in ICMPv6 it is 129.
        row("an IPv4 reply's type", echo(0, kId, kSeq), target, true, Verdict::Ignored);
        row("our own request", ours, target, true, Verdict::Ignored);
        row("truncated header", echo(129, kId, kSeq).left(7), target, true, Verdict::Ignored);
        // Neighbour discovery, redirect and multicast listener messages. The body is a perfect
        // quote of our request, so the type is the sole thing that keeps them from being read as
        // errors.
        for (int type : {133, 134, 135, 136, 137, 130})
            row(qPrintable(QString("information type %1").arg(type)), error(type, 0, target, ours),
                router, true, Verdict::Ignored);
        row("no route", error(1, 0, target, ours), router, true, Verdict::Error, IP_DEST_NO_ROUTE);
        row("beyond scope", error(1, 2, target, ours), router, true, Verdict::Error,
            IP_DEST_SCOPE_MISMATCH);
        row("reject route", error(1, 6, target, ours), router, true, Verdict::Error,
            IP_DEST_PROHIBITED);
        row("time exceeded in reassembly", error(3, 1, target, ours), router, true,
            Verdict::Ignored);
        row("error about another destination", error(1, 3, "fd00:1::3", ours), router, true,
            Verdict::Ignored);
        row("error about an older sequence", error(1, 3, target, echo(128, kId, kSeq - 1)), router,
            true, Verdict::Ignored);
        row("raw: error about another identifier", error(1, 3, target, echo(128, 1, kSeq)), router,
            true, Verdict::Ignored);
        row("error quoting a reply", error(1, 3, target, echo(129, kId, kSeq)), router, true,
            Verdict::Ignored);
        // The quoted bytes are those of our request, yet next header 17 says they are UDP and must
        // not be read as an echo. The following row does the same with the version.
        row("error quoting another protocol", error(1, 3, target, ours, 17), router, true,
            Verdict::Ignored);
        row("error quoting an IPv4 header", error(1, 3, target, ours, 58, 4), router, true,
            Verdict::Ignored);
        // 8 + 40 + 7 bytes: the quote ends in the middle of the sequence number.
        row("error quoting too little", error(1, 3, target, ours).left(8 + 40 + 7), router, true,
            Verdict::Ignored);
    }

    void icmp6Packet()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, from);
        QFETCH(bool, matchIdentifier);
        QFETCH(int, verdict);
        QFETCH(int, status);
        icmp::Expectation expect;
        expect.identifier = kId;
        expect.sequence = kSeq;
        expect.matchIdentifier = matchIdentifier;
        expect.v6 = true;
        ::inet_pton(AF_INET6, "fd00:1::2", expect.destination6.data());
        icmp::Address6 source;
        ::inet_pton(AF_INET6, qPrintable(from), source.data());
        // The sender is passed in, as there is no IPv6 header to read it from, and source6 must
        // give it back for replies and errors alike.
        icmp::Parsed p =
            icmp::ParseIcmp6Packet({reinterpret_cast<const std::uint8_t *>(packet.constData()),
                                    std::size_t(packet.size())},
                                   expect, source);
        QCOMPARE(int(p.verdict), verdict);
        if (p.verdict == Verdict::Ignored)
            return;
        QCOMPARE(int(p.status), status);
        QVERIFY(p.source6 == source);
        if (p.verdict == Verdict::EchoReply)
            QCOMPARE(QByteArray(packet.constData() + p.dataOffset, qsizetype(p.dataLength)),
                     QByteArray("Echo This"));
    }

    // The ICMPv6 errors to the statuses Windows' ICMPv6 interface documents, and so to the
    // design's words.
    void statusFromIcmp6_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        // In Windows' headers IP_DEST_NO_ROUTE and IP_DEST_NET_UNREACHABLE are one value, and so
        // are IP_DEST_PROHIBITED and IP_DEST_PROT_UNREACHABLE, which is why this table and the
        // packet rows can use different names.
        QTest::newRow("no route") << 1 << 0 << int(IP_DEST_NET_UNREACHABLE);
        QTest::newRow("administratively prohibited") << 1 << 1 << int(IP_DEST_PROT_UNREACHABLE);
        QTest::newRow("beyond scope") << 1 << 2 << int(IP_DEST_SCOPE_MISMATCH);
        QTest::newRow("address unreachable") << 1 << 3 << int(IP_DEST_HOST_UNREACHABLE);
        QTest::newRow("port unreachable") << 1 << 4 << int(IP_DEST_PORT_UNREACHABLE);
        QTest::newRow("source address failed policy") << 1 << 5 << int(IP_DEST_PROT_UNREACHABLE);
        QTest::newRow("reject route") << 1 << 6 << int(IP_DEST_PROT_UNREACHABLE);
        QTest::newRow("unknown code of 1") << 1 << 99 << int(IP_DEST_HOST_UNREACHABLE);
        QTest::newRow("packet too big") << 2 << 0 << int(IP_PACKET_TOO_BIG);
        QTest::newRow("hop limit exceeded") << 3 << 0 << int(IP_TTL_EXPIRED_TRANSIT);
        // The mapping knows this status although ParseIcmp6Packet() ignores the same message:
        // leaving it out is the parser's decision, not the table's.
        QTest::newRow("reassembly time exceeded") << 3 << 1 << int(IP_TTL_EXPIRED_REASSEM);
        QTest::newRow("parameter problem") << 4 << 0 << int(IP_PARAM_PROBLEM);
        QTest::newRow("unknown type") << 42 << 0 << int(IP_GENERAL_FAILURE);
    }

    void statusFromIcmp6()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, status);
        QCOMPARE(int(icmp::IpStatusFromIcmp6(std::uint8_t(type), std::uint8_t(code))), status);
    }

    void statusFromErrno_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        // The errno is coarser than the ICMP message: a queued TTL expiry carries EHOSTUNREACH
        // too. An errno not known here, such as EBADF, ends as a general failure.
        QTest::newRow("no route to host") << EHOSTUNREACH << int(IP_DEST_HOST_UNREACHABLE);
        QTest::newRow("network unreachable") << ENETUNREACH << int(IP_DEST_NET_UNREACHABLE);
        QTest::newRow("message too long") << EMSGSIZE << int(IP_PACKET_TOO_BIG);
        QTest::newRow("no buffers") << ENOBUFS << int(IP_NO_RESOURCES);
        QTest::newRow("unknown") << EBADF << int(IP_GENERAL_FAILURE);
    }

    void statusFromErrno()
    {
        QFETCH(int, error);
        QFETCH(int, status);
        QCOMPARE(int(icmp::IpStatusFromErrno(error)), status);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_IcmpPacket)
#include "tst_icmppacket.moc"
