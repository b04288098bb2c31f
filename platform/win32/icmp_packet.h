#pragma once
// What goes on and comes off the wire for one echo, as pure functions over bytes.
#include "platform/win32/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace win32::icmp {

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// Type 8 with a valid checksum; identifier and sequence in network order.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data);
// The same into `out`, whose room is kept from one echo to the next.
void BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                      std::span<const std::uint8_t> data, std::vector<std::uint8_t> &out);

// An IPv6 address, network order.
using Address6 = std::array<std::uint8_t, 16>;

// Type 128; the checksum is left to the kernel, which alone knows the source address it covers.
std::vector<std::uint8_t> BuildEcho6Request(std::uint16_t identifier, std::uint16_t sequence,
                                            std::span<const std::uint8_t> data);
void BuildEcho6Request(std::uint16_t identifier, std::uint16_t sequence,
                       std::span<const std::uint8_t> data, std::vector<std::uint8_t> &out);

struct Expectation {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    IPAddr destination = 0; // network order in memory
    // A raw socket sees every ICMP packet of the machine, so it must check the identifier; a
    // datagram socket gets only its own and the kernel writes it. A reply from another host
    // than the destination counts only where any member of a group may answer.
    bool matchIdentifier = true;
    bool matchSource = true;
    bool v6 = false; // an ICMPv6 echo: destination6 is the one that counts
    Address6 destination6{};
};

// Whether hosts other than `destination` itself may answer an echo sent to it (a multicast
// group). Directed broadcasts never get this far: the kernel refuses to send to them.
bool AnySourceMayAnswer(IPAddr destination);
// The same for IPv6: a multicast group (ff00::/8).
bool AnySourceMayAnswer6(const Address6 &destination);

// Redirect and source quench are advice to the sender, not the fate of its packet.
bool IsAdvisory(std::uint8_t type);

enum class Verdict { Ignored, EchoReply, Error };

struct Parsed {
    Verdict verdict = Verdict::Ignored;
    LONG status = 0;
    IPAddr source = 0;        // who sent it (for an error, the router that complained)
    Address6 source6{};       // the same, for ICMPv6
    bool hasIpHeader = false; // ttl and tos known only then
    BYTE ttl = 0;
    BYTE tos = 0;
    std::size_t dataOffset = 0; // the echoed bytes, within the parsed buffer
    std::size_t dataLength = 0;
};

// `packet` starts with the IPv4 header (raw sockets) or with the ICMP header (datagram
// sockets, whose sender is `source`). Anything malformed, foreign or unrelated is Ignored.
Parsed ParseIcmpPacket(std::span<const std::uint8_t> packet, bool withIpHeader,
                       const Expectation &expect, IPAddr source = 0);

// `packet` starts with the ICMPv6 header, as both kinds of ICMPv6 socket give it, from `source`.
// The kernel has checked its checksum. Neighbour discovery, router advertisements, redirects,
// our own requests and anything not about this echo are Ignored.
Parsed ParseIcmp6Packet(std::span<const std::uint8_t> packet, const Expectation &expect,
                        const Address6 &source);

// One entry of a datagram socket's error queue, as the kernel gives it back.
enum class ErrorOrigin { Local, Icmp, Other };
struct QueuedError {
    ErrorOrigin origin = ErrorOrigin::Other;
    std::uint8_t type = 0; // of the ICMP error, when it came from the network
    std::uint8_t code = 0;
    int error = 0;                        // the errno it stands for
    IPAddr offender = 0;                  // the host that complained; 0 when unknown
    IPAddr originalDestination = 0;       // where the packet it is about was going
    std::span<const std::uint8_t> quoted; // that packet's ICMP header and what follows
    bool v6 = false; // an ICMPv6 socket's entry: the addresses below, and ICMPv6 type and code
    Address6 offender6{};
    Address6 originalDestination6{};
};

// Whether the entry ends the expected echo (Error, with status and source) or is Ignored: an
// error about another destination or sequence, advice, or one that cannot be tied to us.
Parsed ParseQueuedError(const QueuedError &entry, const Expectation &expect);

// The IP status for an ICMP error type and code; IP_GENERAL_FAILURE for the unknown.
LONG IpStatusFromIcmp(std::uint8_t type, std::uint8_t code);
// The IP status for an ICMPv6 error type and code, as Windows' ICMPv6 interface gives it.
LONG IpStatusFromIcmp6(std::uint8_t type, std::uint8_t code);
// The IP status for a failed send or a local error report.
LONG IpStatusFromErrno(int error);

} // namespace win32::icmp
