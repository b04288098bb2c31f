#pragma once
// What goes on and comes off the wire for one echo, as pure functions over bytes.
#include "win32/types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace win32::icmp {

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// Type 8 with a valid checksum; identifier and sequence in network order.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           std::span<const std::uint8_t> data);

struct Expectation {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    IPAddr destination = 0; // network order in memory
    // A raw socket sees every ICMP packet of the machine, so it must also check these two; a
    // datagram socket gets only its own and the kernel writes the identifier.
    bool matchIdentifier = true;
    bool matchSource = true;
};

enum class Verdict { Ignored, EchoReply, Error };

struct Parsed {
    Verdict verdict = Verdict::Ignored;
    LONG status = 0;
    IPAddr source = 0;        // who sent it (for an error, the router that complained)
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

// The IP status for an ICMP error type and code; IP_GENERAL_FAILURE for the unknown.
LONG IpStatusFromIcmp(std::uint8_t type, std::uint8_t code);
// The IP status for a failed send or a local error report.
LONG IpStatusFromErrno(int error);

} // namespace win32::icmp
