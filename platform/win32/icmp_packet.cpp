/*
 * Builds echo requests as bytes and judges what comes back, with no socket and no state kept
 * between calls. A builder lays out the header and data; a parser then compares a received packet,
 * or an entry of the error queue, with the caller's Expectation and returns a Parsed. That result
 * starts as Ignored and gets another verdict only once every check has passed, so an early return
 * means "not ours, keep waiting". Errors are tied to the echo through the request they quote, and
 * their type and code, or errno, become an IP status at the end.
 */
#include "platform/win32/icmp_packet.h"
#include "platform/win32/icmpapi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace win32::icmp {
namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kRedirect = 5;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;
constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kMinIpHeader = 20;

// ICMPv6 numbers its types apart from ICMP: 3 is time exceeded here but destination unreachable
// above. A type means nothing until the protocol is known, so the two sets must not be mixed.
constexpr std::uint8_t kIcmp6DestinationUnreachable = 1;
constexpr std::uint8_t kIcmp6PacketTooBig = 2;
constexpr std::uint8_t kIcmp6TimeExceeded = 3;
constexpr std::uint8_t kIcmp6ParameterProblem = 4;
constexpr std::uint8_t kIcmp6EchoRequest = 128;
constexpr std::uint8_t kIcmp6EchoReply = 129;
constexpr std::uint8_t kNextHeaderIcmp6 = 58;
constexpr std::size_t kIp6Header = 40;

// Reads a big-endian pair: 0x12 0x34 gives 0x1234. There is no bounds check, so the caller must
// already know that at + 1 lies inside `b`.
std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint16_t((b[at] << 8) | b[at + 1]);
}

// Copies the four bytes unswapped, so the result compares directly with an IPAddr held in network
// order. memcpy is used because the offset need not be aligned. The caller checks the length.
IPAddr ReadAddress(std::span<const std::uint8_t> b, std::size_t at)
{
    IPAddr a;
    std::memcpy(&a, b.data() + at, 4);
    return a;
}

// Length of a plausible IPv4 header carrying ICMP at the start of `b`, or 0.
std::size_t IpHeaderLength(std::span<const std::uint8_t> b)
{
    if (b.size() < kMinIpHeader || (b[0] >> 4) != 4)
        return 0;
    // The low half of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and 0x46
    // gives 24 with options. A count below 5, or one that runs past the buffer, is refused below,
    // so callers can index the whole header.
    std::size_t ihl = std::size_t(b[0] & 0x0F) * 4;
    if (ihl < kMinIpHeader || ihl > b.size() || b[9] != kProtocolIcmp)
        return 0;
    return ihl;
}

// Only these types can end an echo with an error. Redirect and source quench are left out, so the
// parser goes on waiting after them.
bool IsErrorType(std::uint8_t type)
{
    return type == kDestinationUnreachable || type == kTimeExceeded || type == kParameterProblem;
}

} // namespace

bool AnySourceMayAnswer(IPAddr destination)
{
    const auto *b = reinterpret_cast<const std::uint8_t *>(&destination);
    return (b[0] & 0xF0) == 0xE0; // 224.0.0.0/4
}

bool AnySourceMayAnswer6(const Address6 &destination)
{
    return destination[0] == 0xFF;
}

bool IsAdvisory(std::uint8_t type)
{
    return type == kRedirect || type == kSourceQuench;
}

// The ones' complement sum of big-endian 16-bit words. Run over a message whose checksum field is
// already filled in, it gives 0 when the message is intact, which is how the parser verifies. The
// bytes 08 00 00 00 00 01 00 01 sum to 0x0802 and give 0xF7FD.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += std::uint32_t((bytes[i] << 8) | bytes[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (i < bytes.size())
        sum += std::uint32_t(bytes[i] << 8);
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1. Hence a loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

void BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                      std::span<const std::uint8_t> data, std::vector<std::uint8_t> &p)
{
    // Zeroes the whole message, which leaves the checksum field at 0 as the sum below requires.
    // `data` must not point into `p`, since this overwrites or reallocates it.
    p.assign(kIcmpHeader + data.size(), 0);
    p[0] = kEchoRequest;
    p[4] = std::uint8_t(identifier >> 8);
    p[5] = std::uint8_t(identifier);
    p[6] = std::uint8_t(sequence >> 8);
    p[7] = std::uint8_t(sequence);
    if (!data.empty())
        std::memcpy(p.data() + kIcmpHeader, data.data(), data.size());
    // Comes last, because the sum covers the identifier, the sequence and the data.
    std::uint16_t sum = InternetChecksum(p);
    p[2] = std::uint8_t(sum >> 8);
    p[3] = std::uint8_t(sum);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> p;
    BuildEchoRequest(identifier, sequence, data, p);
    return p;
}

void BuildEcho6Request(std::uint16_t identifier, std::uint16_t sequence,
                       std::span<const std::uint8_t> data, std::vector<std::uint8_t> &p)
{
    // The echo layout is the same in both protocols, so the IPv4 builder does the work. Its
    // checksum belongs to the other type and is cleared again.
    BuildEchoRequest(identifier, sequence, data, p);
    p[0] = kIcmp6EchoRequest;
    p[2] = p[3] = 0;
}

std::vector<std::uint8_t> BuildEcho6Request(std::uint16_t identifier, std::uint16_t sequence,
                                            std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> p;
    BuildEcho6Request(identifier, sequence, data, p);
    return p;
}

Parsed ParseIcmp6Packet(std::span<const std::uint8_t> icmp, const Expectation &expect,
                        const Address6 &source)
{
    Parsed out;
    if (icmp.size() < kIcmpHeader)
        return out;
    const std::uint8_t type = icmp[0], code = icmp[1];
    // Set before the checks, so an Ignored result may carry a source too; the verdict has to be
    // looked at first.
    out.source6 = source;
    if (type == kIcmp6EchoReply) {
        if (code != 0 || Read16(icmp, 6) != expect.sequence)
            return out;
        if (expect.matchIdentifier && Read16(icmp, 4) != expect.identifier)
            return out;
        if (expect.matchSource && source != expect.destination6)
            return out;
        out.verdict = Verdict::EchoReply;
        out.status = IP_SUCCESS;
        out.dataOffset = kIcmpHeader;
        out.dataLength = icmp.size() - kIcmpHeader;
        return out;
    }
    // Types from 128 up are information (requests, neighbour discovery, router adverts,
    // redirects, listener reports): none of them is the fate of our echo.
    if (type < kIcmp6DestinationUnreachable || type > kIcmp6ParameterProblem)
        return out;
    if (type == kIcmp6TimeExceeded && code == 1)
        return out; // reassembly: as for IPv4, the echo times out
    // The error quotes as much of our request as fits: its IPv6 header, then our echo header.
    std::span<const std::uint8_t> quoted = icmp.subspan(kIcmpHeader);
    // Needs 40 + 8 = 48 quoted bytes, which makes the fixed offsets below valid. ICMPv6 must
    // follow the IPv6 header directly: a quote with extension headers in between is ignored.
    if (quoted.size() < kIp6Header + kIcmpHeader || (quoted[0] >> 4) != 6 ||
        quoted[6] != kNextHeaderIcmp6)
        return out;
    std::span<const std::uint8_t> original = quoted.subspan(kIp6Header);
    if (original[0] != kIcmp6EchoRequest || Read16(original, 6) != expect.sequence)
        return out;
    if (expect.matchIdentifier && Read16(original, 4) != expect.identifier)
        return out;
    // Bytes 24 to 39 of the quoted header are its destination. This is compared even when
    // matchSource is off, since our request went to the group address whoever complains.
    if (!std::equal(quoted.begin() + 24, quoted.begin() + 40, expect.destination6.begin()))
        return out;
    out.verdict = Verdict::Error;
    out.status = IpStatusFromIcmp6(type, code);
    return out;
}

Parsed ParseIcmpPacket(std::span<const std::uint8_t> packet, bool withIpHeader,
                       const Expectation &expect, IPAddr source)
{
    Parsed out;
    std::size_t at = 0;
    if (withIpHeader) {
        at = IpHeaderLength(packet);
        if (at == 0)
            return out;
        // The header's total length bounds the message: with 64 bytes received and a total of 60,
        // the last 4 are cut before they can upset the checksum or lengthen the data. A total
        // shorter than the header or beyond the buffer is not applied.
        std::size_t total = Read16(packet, 2);
        if (total >= at && total < packet.size())
            packet = packet.first(total); // drop link padding
        // With an IP header present, its sender replaces the `source` argument.
        source = ReadAddress(packet, 12);
        out.hasIpHeader = true;
        out.tos = packet[1];
        out.ttl = packet[8];
    }
    std::span<const std::uint8_t> icmp = packet.subspan(at);
    if (icmp.size() < kIcmpHeader || InternetChecksum(icmp) != 0)
        return out;
    std::uint8_t type = icmp[0];
    std::uint8_t code = icmp[1];
    out.source = source;

    if (type == kEchoReply) {
        if (code != 0 || Read16(icmp, 6) != expect.sequence)
            return out;
        if (expect.matchIdentifier && Read16(icmp, 4) != expect.identifier)
            return out;
        if (expect.matchSource && source != expect.destination)
            return out;
        out.verdict = Verdict::EchoReply;
        out.status = IP_SUCCESS;
        // Counted from the start of the buffer, IP header included: with a 20-byte header the data
        // starts at 28, and a 60-byte packet holds 32 bytes of it. Without the IP header it starts
        // at 8.
        out.dataOffset = at + kIcmpHeader;
        out.dataLength = icmp.size() - kIcmpHeader;
        return out;
    }
    if (!IsErrorType(type))
        return out; // our own requests on loopback, advice, foreign traffic
    // The kernel keeps a reassembly time-out from datagram sockets, where such an echo times
    // out: a raw socket, which sees it, answers the same.
    if (type == kTimeExceeded && code == 1)
        return out;

    // An error quotes the IP header of the packet it is about and at least 8 bytes after it:
    // our echo request's header, which tells whether the complaint is about us.
    std::span<const std::uint8_t> quoted = icmp.subspan(kIcmpHeader);
    // Only the quoted header has to fit. Its total length is not compared with the quote, which is
    // usually cut short.
    std::size_t quotedIp = IpHeaderLength(quoted);
    if (quotedIp == 0 || quoted.size() < quotedIp + kIcmpHeader)
        return out;
    std::span<const std::uint8_t> original = quoted.subspan(quotedIp);
    if (original[0] != kEchoRequest || Read16(original, 6) != expect.sequence)
        return out;
    if (expect.matchIdentifier && Read16(original, 4) != expect.identifier)
        return out;
    // The packet it is about went to our destination, also for a group: quoted as sent.
    if (ReadAddress(quoted, 16) != expect.destination)
        return out;
    out.verdict = Verdict::Error;
    out.status = IpStatusFromIcmp(type, code);
    return out;
}

// The identifier is not compared here, whatever matchIdentifier says; sequence, request type and
// original destination tie the entry to the echo.
Parsed ParseQueuedError(const QueuedError &entry, const Expectation &expect)
{
    Parsed out;
    const auto &q = entry.quoted;
    if (q.size() < kIcmpHeader || Read16(q, 6) != expect.sequence)
        return out; // not about this echo, or not to be tied to it
    if (entry.v6) {
        if (q[0] != kIcmp6EchoRequest || entry.originalDestination6 != expect.destination6)
            return Parsed{};
    } else if (q[0] != kEchoRequest || entry.originalDestination != expect.destination) {
        return Parsed{};
    }
    // Type and code are read only for an entry that came from ICMP; any other origin is judged by
    // its errno.
    if (entry.origin == ErrorOrigin::Icmp) {
        const std::uint8_t timeExceeded = entry.v6 ? kIcmp6TimeExceeded : kTimeExceeded;
        if ((!entry.v6 && IsAdvisory(entry.type)) ||
            (entry.v6 && entry.type > kIcmp6ParameterProblem) ||
            (entry.type == timeExceeded && entry.code == 1))
            return out;
        out.status = entry.v6 ? IpStatusFromIcmp6(entry.type, entry.code)
                              : IpStatusFromIcmp(entry.type, entry.code);
    } else {
        out.status = IpStatusFromErrno(entry.error);
    }
    out.verdict = Verdict::Error;
    out.source = entry.offender;
    out.source6 = entry.offender6;
    return out;
}

// Code matters for two types only. Type 3 with code 13 falls to the inner default, host
// unreachable; type 11 with code 0 is a TTL that ran out in transit.
LONG IpStatusFromIcmp(std::uint8_t type, std::uint8_t code)
{
    switch (type) {
    case kDestinationUnreachable:
        switch (code) {
        case 0:  // net
        case 6:  // net unknown
        case 9:  // net administratively prohibited
        case 11: // net unreachable for TOS
            return IP_DEST_NET_UNREACHABLE;
        case 2: return IP_DEST_PROT_UNREACHABLE;
        case 3: return IP_DEST_PORT_UNREACHABLE;
        case 4: return IP_PACKET_TOO_BIG;
        case 5: return IP_BAD_ROUTE;
        default: // host, host unknown, isolated, prohibited, filtered and the rest
            return IP_DEST_HOST_UNREACHABLE;
        }
    case kTimeExceeded: return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case kParameterProblem: return IP_PARAM_PROBLEM;
    case kSourceQuench: return IP_SOURCE_QUENCH;
    default: return IP_GENERAL_FAILURE;
    }
}

// Packet too big is a type of its own here, where IPv4 has it as code 4 of destination
// unreachable.
LONG IpStatusFromIcmp6(std::uint8_t type, std::uint8_t code)
{
    switch (type) {
    case kIcmp6DestinationUnreachable:
        switch (code) {
        case 0: return IP_DEST_NO_ROUTE;
        case 1: // administratively prohibited
        case 5: // source address failed ingress/egress policy
        case 6: // reject route to destination
            return IP_DEST_PROHIBITED;
        case 2: return IP_DEST_SCOPE_MISMATCH;
        case 4: return IP_DEST_PORT_UNREACHABLE;
        default: // 3, address unreachable, and codes not yet defined
            return IP_DEST_ADDR_UNREACHABLE;
        }
    case kIcmp6PacketTooBig: return IP_PACKET_TOO_BIG;
    case kIcmp6TimeExceeded: return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_HOP_LIMIT_EXCEEDED;
    case kIcmp6ParameterProblem: return IP_PARAMETER_PROBLEM;
    default: return IP_GENERAL_FAILURE;
    }
}

// An errno without a case, 0 included, becomes a general failure, so this never reports success.
LONG IpStatusFromErrno(int error)
{
    switch (error) {
    case EHOSTUNREACH:
    case EACCES: // a "prohibit" route
        return IP_DEST_HOST_UNREACHABLE;
    case ENETUNREACH: return IP_DEST_NET_UNREACHABLE;
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    case ENOBUFS:
    case ENOMEM: return IP_NO_RESOURCES;
    case EPROTO: return IP_PARAM_PROBLEM;
    default: return IP_GENERAL_FAILURE;
    }
}

} // namespace win32::icmp
