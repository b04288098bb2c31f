#pragma once
// IPv6 addresses as text: the one form the host box and the lines show (RFC 5952), and back.
#include "platform/text/text.h"

#include <array>
#include <cstdint>
#include <optional>

namespace address6 {

struct Address {
    std::array<std::uint8_t, 16> bytes{}; // network order
    std::uint32_t zone = 0;               // the interface's index, 0 for none
    bool operator==(const Address &) const = default;
};

// Lower-case hexadecimal, leading zeros dropped, the longest run of two or more zero groups
// (the first of equal runs) as "::", an IPv4-mapped address with its dotted tail; the zone as
// "%" and its number.
qp::Text ToText(const Address &address);

// Any of the textual forms (full, "::"-compressed, a dotted IPv4 tail), with a numeric zone;
// nothing else, no blanks, no brackets. nullopt for anything that is not such text.
std::optional<Address> FromText(const qp::Text &text);

// The IPv4 address an IPv4-mapped one (::ffff:a.b.c.d) stands for, in network order; nullopt
// for any other address.
std::optional<std::array<std::uint8_t, 4>> MappedIpv4(const Address &address);

// Whether the address means nothing without its zone, so that no echo can go to it without
// one: a link-local address, or a multicast one of interface- or link-local scope.
bool NeedsZone(const Address &address);
// Whether it is such an address and has no zone: its echoes can only be bad destinations.
bool MissesZone(const Address &address);

// Whether text may be meant as an IPv6 address: it has a colon, which no host name or dotted
// IPv4 text has.
bool LooksLikeIpv6(const qp::Text &text);

} // namespace address6
