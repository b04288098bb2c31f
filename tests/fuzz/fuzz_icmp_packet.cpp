// Any bytes off the wire, with or without an IP header, ICMP or ICMPv6, against any
// expectation: the parser must not read outside them, and what it says the echoed data is must
// lie inside.
#include "platform/win32/icmp_packet.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace win32::icmp;
    if (size < 6)
        return 0;
    Expectation expect;
    std::memcpy(&expect.identifier, data, 2);
    std::memcpy(&expect.sequence, data + 2, 2);
    expect.matchIdentifier = data[4] & 1;
    expect.matchSource = data[4] & 2;
    const bool withIpHeader = data[4] & 4;
    expect.destination = data[5] * 0x01010101u;
    // A copy of exactly the packet's size, so that ASan sees any read past its end.
    const std::size_t length = size - 6;
    auto *packet = static_cast<std::uint8_t *>(std::malloc(length ? length : 1));
    std::memcpy(packet, data + 6, length);
    // Bit 3: the bytes as an ICMPv6 socket gives them, to a destination made of the same byte.
    Parsed p;
    if (data[4] & 8) {
        expect.v6 = true;
        expect.destination6.fill(data[5]);
        p = ParseIcmp6Packet({packet, length}, expect, expect.destination6);
    } else {
        p = ParseIcmpPacket({packet, length}, withIpHeader, expect, expect.destination);
    }
    if (p.verdict == Verdict::EchoReply && p.dataOffset + p.dataLength > length)
        std::abort();
    if (p.verdict == Verdict::Ignored && p.status != 0)
        std::abort();
    std::free(packet);
    return 0;
}
