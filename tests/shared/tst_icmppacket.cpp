// The parser of received ICMP packets, over hand-made buffers: no network involved.
#include "platform/win32/icmp_packet.h"
#include "platform/win32/icmpapi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace win32;
using icmp::Verdict;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An IPv4 address from its four numbers, in network order in memory as IPAddr keeps it.
constexpr IPAddr V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    // The cast copies the four bytes in the order given, so `a` is at the lowest address whatever
    // the machine's byte order; shifting them into an integer would depend on it.
    return std::bit_cast<IPAddr>(std::array<std::uint8_t, 4>{a, b, c, d});
}

// fd00:1::`last`, the test network's IPv6 addresses.
icmp::Address6 V6(std::uint8_t last)
{
    // `last` goes into byte 15, the lowest byte of the address; V6(2) is fd00:1::2.
    return {0xfd, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
}

// Rows that must not match step off these by a little, as kId + 1 (0x4243) or kSeq - 1 (6).
// Datagram rows carry the identifier 0x0101 instead, to stand for one that the kernel chose.
constexpr std::uint16_t kId = 0x4242;
constexpr std::uint16_t kSeq = 7;
// The roles are kept apart so that a wrong source shows: kTarget is where the echo goes, kRouter
// reports errors, kUs sends the request, and kOther is a host that was not asked, or a member of
// kGroup.
constexpr IPAddr kTarget = V4(10, 200, 0, 2);
constexpr IPAddr kRouter = V4(10, 200, 0, 9);
constexpr IPAddr kUs = V4(10, 200, 0, 1);
constexpr IPAddr kOther = V4(10, 200, 0, 3);
constexpr IPAddr kGroup = V4(224, 0, 0, 1);

// Linux's EREMOTEIO, which MinGW's <cerrno> lacks. The kernel files a redirect or a source
// quench under it; for an entry from the network the parser reads the ICMP type and code, not
// the errno, so the rows that carry it mean the same on both builds.
constexpr int kRemoteIo = 121;

Bytes Of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Nine bytes without a terminating null. With the 8-byte ICMP header an echo is 17 bytes, so its
// checksum also has to handle an odd last byte.
const Bytes kEchoed = Of("Echo This");

Bytes Left(const Bytes &b, std::size_t n)
{
    // Asking for more bytes than there are gives the whole buffer, so the end iterator cannot run
    // past it.
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())));
}

// `a` is taken by value and extended as a copy, so shared buffers such as kEchoed stay unchanged
// when packets are put together.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void Checksum(Bytes &icmpPart)
{
    // The field is part of the range summed, so it must be zero during the sum. The result goes in
    // high byte first, after which the sum over the whole message is 0. The buffer must hold at
    // least 4 bytes.
    icmpPart[2] = icmpPart[3] = 0;
    auto sum = icmp::InternetChecksum(icmpPart);
    icmpPart[2] = std::uint8_t(sum >> 8);
    icmpPart[3] = std::uint8_t(sum);
}

Bytes Ip(IPAddr from, IPAddr to, const Bytes &payload, int ttl = 61, int tos = 0x10)
{
    // An IPv4 header without options: 0x45 is version 4 and a length of five 32-bit words, 20
    // bytes. The header checksum in bytes 10 and 11 stays 0, and the parser must accept the
    // replies built here all the same.
    Bytes h(20, 0);
    h[0] = 0x45;
    h[1] = std::uint8_t(tos);
    // The total length is in network order; an echo of 17 bytes gives 37, stored as 0x00 0x25.
    // Padding added after this call is not counted in it, which is how the padded row tells data
    // from filler.
    int total = 20 + int(payload.size());
    h[2] = std::uint8_t(total >> 8);
    h[3] = std::uint8_t(total);
    h[8] = std::uint8_t(ttl);
    // Protocol 1 is ICMP.
    h[9] = 1;
    std::memcpy(h.data() + 12, &from, 4);
    std::memcpy(h.data() + 16, &to, 4);
    return h + payload;
}

Bytes Echo(int type, std::uint16_t id, std::uint16_t seq, const Bytes &data = kEchoed)
{
    // The builder makes a type 8 request with its checksum done. Changing the type, to 0 for a
    // reply, makes that sum wrong, so it has to be worked out again.
    Bytes p = icmp::BuildEchoRequest(id, seq, data);
    p[0] = std::uint8_t(type);
    Checksum(p);
    return p;
}

// An ICMP error quoting our request's IP header and its first 8 bytes.
Bytes Error(int type, int code, std::uint16_t id = kId, std::uint16_t seq = kSeq,
            std::size_t quotedBytes = 8, IPAddr to = kTarget)
{
    // The quoted header has TTL 64 and TOS 0 where the outer one has 61 and 0x10, so a parser that
    // read them from the wrong header would be caught. The cut comes after Ip() has written the
    // length: the quoted header still says 37 bytes while 28 are there.
    Bytes original = Left(Ip(kUs, to, Echo(8, id, seq), 64, 0), 20 + quotedBytes);
    Bytes p(8, 0);
    p[0] = std::uint8_t(type);
    p[1] = std::uint8_t(code);
    p = p + original;
    // This must come last, as the sum covers the type, the code and the quoted bytes.
    Checksum(p);
    return p;
}

icmp::Expectation Raw()
{
    // The identifier and source checks stay at their defaults, which have to be on: the rows with
    // a foreign identifier or a wrong source expect to be ignored with this expectation.
    icmp::Expectation e;
    e.identifier = kId;
    e.sequence = kSeq;
    e.destination = kTarget;
    return e;
}

icmp::Expectation Datagram()
{
    icmp::Expectation e = Raw();
    // The kernel puts its own identifier into echoes sent through a datagram ICMP socket, so ours
    // cannot be compared. The sequence and the sender still have to match.
    e.matchIdentifier = false;
    return e;
}

// An echo to a multicast group, which any member answers.
icmp::Expectation Group(icmp::Expectation e)
{
    // The source check goes off for a group, but the destination still counts: an error must quote
    // a request that went to kGroup.
    e.destination = kGroup;
    e.matchSource = false;
    return e;
}

// Three lists are joined into one table and run through ParseIcmpPacket. Rows expected to be
// ignored can leave the status and source at 0, because the loop skips those checks for them.
TEST(IcmpPacket, ParsesOnlyWhatAnswersTheEcho)
{
    struct Row {
        const char *name;
        Bytes packet;
        bool withIpHeader;
        icmp::Expectation expect;
        Verdict verdict;
        LONG status = 0;
        IPAddr source = 0;
        IPAddr from = kTarget; // the sender a datagram socket names
    };
    const Bytes reply = Echo(0, kId, kSeq);
    // One bit of byte 10, the third byte of the data, is flipped and the checksum left as it was,
    // so nothing but the sum can give the damage away.
    Bytes corrupt = reply;
    corrupt[10] ^= 0x01;
    Bytes v6 = Ip(kTarget, kUs, reply);
    // Version 6 with the header length still 5, so the version is the one thing wrong with this
    // packet.
    v6[0] = 0x65;
    Bytes udp = Ip(kTarget, kUs, reply);
    // Protocol 17 is UDP; the payload is still a perfect echo reply.
    udp[9] = 17;
    // Apart from the two group rows, the refused packets here are the good reply with one thing
    // changed, or another kind of message. The padded reply has 6 bytes past its total length of
    // 37, and its data must still come out as 9 bytes, not 15.
    std::vector<Row> rows{
        {"reply", Ip(kTarget, kUs, reply), true, Raw(), Verdict::EchoReply, 0, kTarget},
        {"reply with link padding", Ip(kTarget, kUs, reply) + Bytes(6, 0), true, Raw(),
         Verdict::EchoReply, 0, kTarget},
        {"foreign identifier", Ip(kTarget, kUs, Echo(0, kId + 1, kSeq)), true, Raw(),
         Verdict::Ignored},
        {"wrong sequence", Ip(kTarget, kUs, Echo(0, kId, kSeq + 1)), true, Raw(), Verdict::Ignored},
        {"wrong source", Ip(kRouter, kUs, reply), true, Raw(), Verdict::Ignored},
        {"bad checksum", Ip(kTarget, kUs, corrupt), true, Raw(), Verdict::Ignored},
        {"truncated ICMP", Ip(kTarget, kUs, Left(reply, 5)), true, Raw(), Verdict::Ignored},
        {"truncated IP header", Left(Ip(kTarget, kUs, reply), 12), true, Raw(), Verdict::Ignored},
        {"not IPv4", v6, true, Raw(), Verdict::Ignored},
        {"not ICMP", udp, true, Raw(), Verdict::Ignored},
        {"our own echo request", Ip(kUs, kTarget, Echo(8, kId, kSeq)), true, Raw(),
         Verdict::Ignored},
        // Advice to the sender, never the fate of the echo: the reply may still come.
        {"redirect", Ip(kRouter, kUs, Error(5, 1)), true, Raw(), Verdict::Ignored},
        {"source quench", Ip(kRouter, kUs, Error(4, 0)), true, Raw(), Verdict::Ignored},
        {"group member's reply", Ip(kOther, kUs, reply), true, Group(Raw()), Verdict::EchoReply, 0,
         kOther},
        {"error about an echo to the group", Ip(kRouter, kUs, Error(3, 1, kId, kSeq, 8, kGroup)),
         true, Group(Raw()), Verdict::Error, IP_DEST_HOST_UNREACHABLE, kRouter},
    };
    struct ErrorRow {
        const char *name;
        int type, code;
        LONG status;
    };
    // The packets built from this list differ in type and code alone and quote the same request,
    // so a wrong status points at the mapping and not at the matching.
    const std::vector<ErrorRow> errors{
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
    // The error comes from kRouter although the echo went to kTarget: a router on the way may
    // report it, so the match rests on the quoted request and the reported source is the router.
    for (const ErrorRow &e : errors)
        rows.push_back({e.name, Ip(kRouter, kUs, Error(e.type, e.code)), true, Raw(),
                        Verdict::Error, e.status, kRouter});
    // A quote of 4 bytes ends before the identifier and sequence, which are in bytes 4 to 7 of the
    // ICMP header, so it cannot be tied to the echo. The datagram rows have no IP header, and
    // their sender comes from `from`.
    const std::vector<Row> rest{
        // The kernel keeps reassembly time-outs from datagram sockets: both kinds time out.
        {"ttl expired in reassembly", Ip(kRouter, kUs, Error(11, 1)), true, Raw(),
         Verdict::Ignored},
        {"error about a foreign echo", Ip(kRouter, kUs, Error(3, 1, kId + 1)), true, Raw(),
         Verdict::Ignored},
        {"error about another sequence", Ip(kRouter, kUs, Error(3, 1, kId, kSeq + 1)), true, Raw(),
         Verdict::Ignored},
        {"error with a short quote", Ip(kRouter, kUs, Error(3, 1, kId, kSeq, 4)), true, Raw(),
         Verdict::Ignored},
        {"error about another destination", Ip(kRouter, kUs, Error(3, 1, kId, kSeq, 8, kOther)),
         true, Raw(), Verdict::Ignored},

        {"datagram reply, kernel's identifier", Echo(0, 0x0101, kSeq), false, Datagram(),
         Verdict::EchoReply, 0, kTarget},
        {"datagram wrong sequence", Echo(0, 0x0101, kSeq + 2), false, Datagram(), Verdict::Ignored},
        {"datagram empty", Bytes(), false, Datagram(), Verdict::Ignored},
        {"datagram reply from another host", Echo(0, 0x0101, kSeq), false, Datagram(),
         Verdict::Ignored, 0, 0, kOther},
        {"datagram reply from a group member", Echo(0, 0x0101, kSeq), false, Group(Datagram()),
         Verdict::EchoReply, 0, kOther, kOther},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    // 15 rows, 9 errors and 10 more. The count fails if one of the lists is no longer joined in,
    // and has to be changed along with the rows.
    ASSERT_EQ(rows.size(), 34u);

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With an IP header the sender is passed as 0, so the right source can come from nowhere
        // but the header.
        icmp::Parsed p = icmp::ParseIcmpPacket(row.packet, row.withIpHeader, row.expect,
                                               row.withIpHeader ? 0 : row.from);
        EXPECT_EQ(int(p.verdict), int(row.verdict));
        if (p.verdict == Verdict::Ignored)
            continue;
        EXPECT_EQ(p.status, row.status);
        EXPECT_EQ(p.source, row.source);
        // These are the defaults of Ip(), so they show that the outer header was read, for errors
        // as well as for replies.
        if (row.withIpHeader) {
            EXPECT_TRUE(p.hasIpHeader);
            EXPECT_EQ(int(p.ttl), 61);
            EXPECT_EQ(int(p.tos), 0x10);
        }
        if (p.verdict == Verdict::EchoReply) {
            EXPECT_EQ(p.dataLength, std::size_t{9});
            // The offset counts from the start of the buffer, IP header included: 28 with one, 8
            // without. The bound is asserted first because the iterators below would otherwise run
            // past the end.
            ASSERT_LE(p.dataOffset + 9, row.packet.size());
            EXPECT_EQ(Bytes(row.packet.begin() + std::ptrdiff_t(p.dataOffset),
                            row.packet.begin() + std::ptrdiff_t(p.dataOffset + 9)),
                      kEchoed);
        }
    }
}

// Entries of a datagram socket's error queue: the kernel gives back our own request's ICMP
// header and where it was going.
TEST(IcmpPacket, TiesQueuedErrorsToTheEcho)
{
    using icmp::ErrorOrigin;
    // `originalDestination` and `quoted` stand in for the quoted IP header that a raw socket would
    // have received: they say where the request went and which one it was.
    struct Row {
        const char *name;
        ErrorOrigin origin;
        int type, code, error;
        IPAddr originalDestination;
        Bytes quoted;
        icmp::Expectation expect;
        Verdict verdict;
        LONG status = 0;
    };
    // The identifier is 0x0101 and not kId, yet errors quoting this request must match, since
    // Datagram() does not compare identifiers.
    const Bytes ours = Echo(8, 0x0101, kSeq);
    // The cuts mark the limit: 8 quoted bytes hold the whole sequence, 7 lose its low byte. The
    // local row has type and code 0, so its status has to come from the errno, EMSGSIZE giving
    // IP_PACKET_TOO_BIG.
    const std::vector<Row> rows{
        {"host unreachable", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget, ours, Datagram(),
         Verdict::Error, IP_DEST_HOST_UNREACHABLE},
        {"ttl expired", ErrorOrigin::Icmp, 11, 0, EHOSTUNREACH, kTarget, Left(ours, 8), Datagram(),
         Verdict::Error, IP_TTL_EXPIRED_TRANSIT},
        {"local: message too long", ErrorOrigin::Local, 0, 0, EMSGSIZE, kTarget, ours, Datagram(),
         Verdict::Error, IP_PACKET_TOO_BIG},
        {"about an echo to the group", ErrorOrigin::Icmp, 3, 3, ECONNREFUSED, kGroup, ours,
         Group(Datagram()), Verdict::Error, IP_DEST_PORT_UNREACHABLE},
        {"ttl expired in reassembly", ErrorOrigin::Icmp, 11, 1, EHOSTUNREACH, kTarget, ours,
         Datagram(), Verdict::Ignored},
        {"redirect", ErrorOrigin::Icmp, 5, 1, kRemoteIo, kTarget, ours, Datagram(),
         Verdict::Ignored},
        {"source quench", ErrorOrigin::Icmp, 4, 0, kRemoteIo, kTarget, ours, Datagram(),
         Verdict::Ignored},
        {"about another destination", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kOther, ours,
         Datagram(), Verdict::Ignored},
        {"about an older sequence", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget,
         Echo(8, 0x0101, kSeq - 1), Datagram(), Verdict::Ignored},
        {"quote too short to tell", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget, Left(ours, 7),
         Datagram(), Verdict::Ignored},
        {"nothing quoted", ErrorOrigin::Local, 0, 0, EMSGSIZE, kTarget, Bytes(), Datagram(),
         Verdict::Ignored},
        {"quoting a reply, not a request", ErrorOrigin::Icmp, 3, 1, EHOSTUNREACH, kTarget,
         Echo(0, 0x0101, kSeq), Datagram(), Verdict::Ignored},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        icmp::QueuedError e;
        e.origin = row.origin;
        e.type = std::uint8_t(row.type);
        e.code = std::uint8_t(row.code);
        e.error = row.error;
        // The same offender is set for local errors too, and an accepted error must name it as the
        // source rather than the host the echo was sent to.
        e.offender = kRouter;
        e.originalDestination = row.originalDestination;
        e.quoted = row.quoted;
        icmp::Parsed p = icmp::ParseQueuedError(e, row.expect);
        EXPECT_EQ(int(p.verdict), int(row.verdict));
        if (p.verdict == Verdict::Ignored)
            continue;
        EXPECT_EQ(p.status, row.status);
        EXPECT_EQ(p.source, kRouter);
    }
}

TEST(IcmpPacket, AnySourceMayAnswerOnlyAGroup)
{
    struct Row {
        const char *name;
        IPAddr destination;
        bool any;
    };
    const std::vector<Row> rows{
        {"unicast", V4(10, 200, 0, 2), false},
        {"loopback", V4(127, 0, 0, 1), false},
        {"just below the groups", V4(223, 255, 255, 255), false},
        {"all hosts", V4(224, 0, 0, 1), true},
        {"last group", V4(239, 255, 255, 255), true},
        {"reserved above the groups", V4(240, 0, 0, 1), false},
        {"subnet broadcast, refused by the kernel", V4(10, 200, 0, 255), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(icmp::AnySourceMayAnswer(row.destination), row.any);
    }
}

TEST(IcmpPacket, ChecksumOfAKnownPacket)
{
    // Type 8, id 1, seq 1, no data: the sum is 0xF7FD.
    auto p = icmp::BuildEchoRequest(1, 1, {});
    // Asserted and not just expected, as the lines below index into the packet.
    ASSERT_GE(p.size(), 8u);
    // The words 0x0800, 0x0001 and 0x0001 add up to 0x0802, whose complement is 0xF7FD, stored
    // high byte first.
    EXPECT_EQ(int(p[2]), 0xF7);
    EXPECT_EQ(int(p[3]), 0xFD);
    // With the checksum in place the words add up to 0xFFFF, whose complement is 0. This is how a
    // receiver checks a packet.
    EXPECT_EQ(icmp::InternetChecksum(p), std::uint16_t{0});
    // An odd last byte counts as the high half of a word padded with zero: 0x0102 + 0x0300 is
    // 0x0402, and the complement 0xFBFD.
    const Bytes odd{0x01, 0x02, 0x03};
    EXPECT_EQ(icmp::InternetChecksum(odd), std::uint16_t(~(0x0102 + 0x0300)));
}

TEST(IcmpPacket, StatusFromIcmp)
{
    struct Row {
        const char *name;
        int type, code;
        LONG status;
    };
    // The codes that the packet rows above do not reach, and the fallbacks: an unlisted code of
    // type 3 still means an unreachable host, while an unknown type is a general failure.
    const std::vector<Row> rows{
        {"net unknown", 3, 6, IP_DEST_NET_UNREACHABLE},
        {"host unknown", 3, 7, IP_DEST_HOST_UNREACHABLE},
        {"unknown code of 3", 3, 99, IP_DEST_HOST_UNREACHABLE},
        {"unknown type", 42, 0, IP_GENERAL_FAILURE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(icmp::IpStatusFromIcmp(std::uint8_t(row.type), std::uint8_t(row.code)),
                  row.status);
    }
}

// ICMPv6 as both socket kinds give it, without the IPv6 header: what counts is our identifier
// (raw) and sequence, and the destination's own address; what is malformed, foreign or
// information is ignored.
TEST(IcmpPacket, ParsesOnlyWhatAnswersTheEcho6)
{
    struct Row {
        std::string name;
        Bytes packet;
        icmp::Address6 from;
        bool matchIdentifier;
        Verdict verdict;
        LONG status = 0;
    };
    // The target must be the sender of a reply; the router sends the errors and is accepted there
    // because of what they quote.
    const icmp::Address6 target = V6(2), router = V6(9);
    // Bytes 2 and 3, the checksum, stay 0 and the replies must still be accepted. An ICMPv6
    // checksum also covers the addresses of the IPv6 header, which is not part of these packets.
    auto echo = [](int type, std::uint16_t id, std::uint16_t seq) {
        Bytes p(8, 0);
        p[0] = std::uint8_t(type);
        p[4] = std::uint8_t(id >> 8);
        p[5] = std::uint8_t(id);
        p[6] = std::uint8_t(seq >> 8);
        p[7] = std::uint8_t(seq);
        return p + kEchoed;
    };
    // An error quoting the request as it went to `to`, with `nextHeader`.
    auto error = [](int type, int code, const icmp::Address6 &to, const Bytes &request,
                    int nextHeader = 58, int version = 6) {
        // 8 bytes of ICMPv6 error header, then the 40 bytes of the quoted IPv6 header. The indexes
        // below are written as 8 plus the offset inside that quoted header.
        Bytes e(8 + 40, 0);
        e[0] = std::uint8_t(type);
        e[1] = std::uint8_t(code);
        e[8] = std::uint8_t(version << 4);
        // Only the low byte of the payload length is written, so a request must stay under 256
        // bytes; `ours` has 17.
        e[8 + 5] = std::uint8_t(request.size());
        e[8 + 6] = std::uint8_t(nextHeader);
        const icmp::Address6 us = V6(1);
        // The source address is at offset 8 of an IPv6 header and the destination at 24. The
        // request follows at byte 48 of the packet.
        std::memcpy(e.data() + 8 + 8, us.data(), 16);
        std::memcpy(e.data() + 8 + 24, to.data(), 16);
        return e + request;
    };
    // ICMPv6 has its own echo types, 128 for a request and 129 for a reply, in place of 8 and 0.
    const Bytes ours = echo(128, kId, kSeq);
    std::vector<Row> rows{
        {"our reply", echo(129, kId, kSeq), target, true, Verdict::EchoReply},
        {"datagram: any identifier, the kernel's", echo(129, 0x1111, kSeq), target, false,
         Verdict::EchoReply},
        {"raw: another identifier", echo(129, 0x1111, kSeq), target, true, Verdict::Ignored},
        {"another sequence", echo(129, kId, kSeq + 1), target, true, Verdict::Ignored},
        {"from another host", echo(129, kId, kSeq), V6(3), true, Verdict::Ignored},
        {"an IPv4 reply's type", echo(0, kId, kSeq), target, true, Verdict::Ignored},
        {"our own request", ours, target, true, Verdict::Ignored},
        {"truncated header", Left(echo(129, kId, kSeq), 7), target, true, Verdict::Ignored},
    };
    // These messages carry a complete quote of our own request, so the type is the one reason to
    // ignore them. ICMPv6 types from 128 up are information, not errors.
    for (int type : {133, 134, 135, 136, 137, 130})
        rows.push_back({"information type " + std::to_string(type), error(type, 0, target, ours),
                        router, true, Verdict::Ignored});
    // The ignored rows each have one thing wrong, in the error's code or in what it quotes. The
    // last is cut to 55 bytes, which leaves 7 of the request and so half of its sequence.
    const std::vector<Row> errors{
        {"no route", error(1, 0, target, ours), router, true, Verdict::Error, IP_DEST_NO_ROUTE},
        {"beyond scope", error(1, 2, target, ours), router, true, Verdict::Error,
         IP_DEST_SCOPE_MISMATCH},
        {"reject route", error(1, 6, target, ours), router, true, Verdict::Error,
         IP_DEST_PROHIBITED},
        {"time exceeded in reassembly", error(3, 1, target, ours), router, true, Verdict::Ignored},
        {"error about another destination", error(1, 3, V6(3), ours), router, true,
         Verdict::Ignored},
        {"error about an older sequence", error(1, 3, target, echo(128, kId, kSeq - 1)), router,
         true, Verdict::Ignored},
        {"raw: error about another identifier", error(1, 3, target, echo(128, 1, kSeq)), router,
         true, Verdict::Ignored},
        {"error quoting a reply", error(1, 3, target, echo(129, kId, kSeq)), router, true,
         Verdict::Ignored},
        {"error quoting another protocol", error(1, 3, target, ours, 17), router, true,
         Verdict::Ignored},
        {"error quoting an IPv4 header", error(1, 3, target, ours, 58, 4), router, true,
         Verdict::Ignored},
        {"error quoting too little", Left(error(1, 3, target, ours), 8 + 40 + 7), router, true,
         Verdict::Ignored},
    };
    rows.insert(rows.end(), errors.begin(), errors.end());
    // 8 rows, 6 information types and 11 errors.
    ASSERT_EQ(rows.size(), 25u);

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh expectation for each row: the rows differ in whether the identifier counts, as
        // it does for a raw socket and does not for a datagram one. `v6` goes with `destination6`,
        // which takes the place of the IPv4 destination.
        icmp::Expectation expect;
        expect.identifier = kId;
        expect.sequence = kSeq;
        expect.matchIdentifier = row.matchIdentifier;
        expect.v6 = true;
        expect.destination6 = target;
        // Without an IPv6 header in the packet the sender has to be handed over separately; it is
        // checked for a reply and reported as the source for an error.
        icmp::Parsed p = icmp::ParseIcmp6Packet(row.packet, expect, row.from);
        EXPECT_EQ(int(p.verdict), int(row.verdict));
        if (p.verdict == Verdict::Ignored)
            continue;
        EXPECT_EQ(p.status, row.status);
        EXPECT_TRUE(p.source6 == row.from);
        if (p.verdict == Verdict::EchoReply) {
            // The length found by the parser is used here, so the comparison with kEchoed below
            // checks the length as well as the offset.
            ASSERT_LE(p.dataOffset + p.dataLength, row.packet.size());
            EXPECT_EQ(Bytes(row.packet.begin() + std::ptrdiff_t(p.dataOffset),
                            row.packet.begin() + std::ptrdiff_t(p.dataOffset + p.dataLength)),
                      kEchoed);
        }
    }
}

// The ICMPv6 errors to the statuses Windows' ICMPv6 interface documents, and so to the words
// the program shows for them.
TEST(IcmpPacket, StatusFromIcmp6)
{
    struct Row {
        const char *name;
        int type, code;
        LONG status;
    };
    // Some statuses have two names in Windows' headers: code 0 of type 1 is IP_DEST_NO_ROUTE in
    // the packet rows and IP_DEST_NET_UNREACHABLE here. Reassembly time-outs have a status too,
    // although ParseIcmp6Packet ignores such packets; that choice is the parser's, not the
    // mapping's.
    const std::vector<Row> rows{
        {"no route", 1, 0, IP_DEST_NET_UNREACHABLE},
        {"administratively prohibited", 1, 1, IP_DEST_PROT_UNREACHABLE},
        {"beyond scope", 1, 2, IP_DEST_SCOPE_MISMATCH},
        {"address unreachable", 1, 3, IP_DEST_HOST_UNREACHABLE},
        {"port unreachable", 1, 4, IP_DEST_PORT_UNREACHABLE},
        {"source address failed policy", 1, 5, IP_DEST_PROT_UNREACHABLE},
        {"reject route", 1, 6, IP_DEST_PROT_UNREACHABLE},
        {"unknown code of 1", 1, 99, IP_DEST_HOST_UNREACHABLE},
        {"packet too big", 2, 0, IP_PACKET_TOO_BIG},
        {"hop limit exceeded", 3, 0, IP_TTL_EXPIRED_TRANSIT},
        {"reassembly time exceeded", 3, 1, IP_TTL_EXPIRED_REASSEM},
        {"parameter problem", 4, 0, IP_PARAM_PROBLEM},
        {"unknown type", 42, 0, IP_GENERAL_FAILURE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(icmp::IpStatusFromIcmp6(std::uint8_t(row.type), std::uint8_t(row.code)),
                  row.status);
    }
}

// The errno values are the build's own <cerrno>'s, which the packet code reads too: MinGW's
// numbers differ from Linux's, and each build must map its own.
TEST(IcmpPacket, StatusFromErrno)
{
    struct Row {
        const char *name;
        int error;
        LONG status;
    };
    // EBADF stands for an errno that has no status of its own and must fall back to the general
    // failure.
    const std::vector<Row> rows{
        {"no route to host", EHOSTUNREACH, IP_DEST_HOST_UNREACHABLE},
        {"network unreachable", ENETUNREACH, IP_DEST_NET_UNREACHABLE},
        {"message too long", EMSGSIZE, IP_PACKET_TOO_BIG},
        {"no buffers", ENOBUFS, IP_NO_RESOURCES},
        {"unknown", EBADF, IP_GENERAL_FAILURE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(icmp::IpStatusFromErrno(row.error), row.status);
    }
}

} // namespace
