#pragma once
// What the window's process and the ICMP helper (quintarel-ping-icmp) say to each other over
// their socket pair (SOCK_SEQPACKET: one message a request or an answer, never split or
// merged). Plain C++: both sides include it, and the helper links nothing else of the program
// but the packets' own code.
#include <cstddef>
#include <cstdint>

namespace icmphelper {

// 2: Request::dontFragment tells "may fragment" from the system's way; a helper of version 1
// would read it as don't-fragment, and is refused at its hello.
constexpr std::uint16_t kVersion = 2;

// The helper's end of the pair, at this descriptor when it starts.
constexpr int kChannelFd = 3;

// The payload an echo request may carry: what fits in one IPv4 datagram (65535 less the
// 20-byte IPv4 header and the 8-byte ICMP header, with room for options left out), and in one
// IPv6 packet without a jumbogram (65535 less the 8-byte ICMPv6 header).
constexpr std::size_t kMaxPayload4 = 65500;
constexpr std::size_t kMaxPayload6 = 65527;

// The send rate no request can raise: sends a second, with a burst of this many at once. A
// Hosts window of 100 hosts at 750 ms sends 134 a second.
constexpr unsigned kSendsPerSecond = 400;
constexpr unsigned kSendBurst = 100;

enum class Type : std::uint8_t {
    Echo = 1,    // the window's: send one echo request
    Hello = 2,   // the helper's first: its identifier, and whether it holds its socket
    Sent = 3,    // an echo request left (or its send failed), with the time just before it
    Refused = 4, // a request it will not serve, and why
    Packet = 5,  // an echo reply or an error quoting one of its requests, as the socket read it
};

// Why a request is refused; the text goes with it.
enum class Refusal : std::uint8_t {
    Rate = 1,    // "refused: rate"
    Source = 2,  // "refused: source not local"
    Payload = 3, // "refused: payload over cap"
    Family = 4,  // "refused: family": the helper holds no socket of it
};

// An echo to send: a fixed header, then exactly `length` bytes of payload. Nothing else of the
// packet is the caller's: the helper writes the ICMP header with its own identifier and
// sequence, and the kernel the IP header.
struct Request {
    std::uint16_t version = kVersion;
    Type type = Type::Echo;
    std::uint8_t family = 4; // 4 or 6
    // The caller's own number for the request, given back with its Sent or Refused answer.
    std::uint32_t tag = 0;
    std::uint8_t destination[16] = {}; // IPv4 in the first 4 bytes, network order
    std::uint8_t source[16] = {};      // all zero: the system chooses; else a local address
    std::uint32_t scope = 0;           // an IPv6 zone
    std::uint16_t length = 0;
    std::uint8_t ttl = 0;          // 0: the system's default; else the TTL or hop limit
    std::uint8_t dontFragment = 0; // kSystemFragments, kDontFragment or kMayFragment
};

// Request::dontFragment: the system's way; never fragment; fragment where the path needs it
// (IPv4's DF bit never set).
constexpr std::uint8_t kSystemFragments = 0;
constexpr std::uint8_t kDontFragment = 1;
constexpr std::uint8_t kMayFragment = 2;

// Every answer: this header, and for a Packet `length` bytes after it (for IPv4 the packet
// with its IP header, for IPv6 the ICMPv6 message).
struct Answer {
    std::uint16_t version = kVersion;
    Type type = Type::Hello;
    std::uint8_t family = 4;
    std::uint32_t tag = 0;        // Sent, Refused: the request's
    std::uint16_t identifier = 0; // Hello: the identifier of every request it sends
    std::uint16_t sequence = 0;   // Sent: the request's sequence
    std::int32_t error = 0;       // Hello: errno of its socket (0: held); Sent: of the send
    Refusal refusal = Refusal::Rate;
    std::int16_t hopLimit = -1; // Packet, IPv6: the hop limit and traffic class it came with
    std::int16_t trafficClass = -1;
    std::int64_t ns = 0;        // Sent: wall clock just before the send; Packet: kernel arrival
    std::uint8_t from[16] = {}; // Packet: its sender
    std::uint16_t length = 0;   // Packet: the bytes that follow
    char reason[30] = {};       // Refused: the text above
};

} // namespace icmphelper
