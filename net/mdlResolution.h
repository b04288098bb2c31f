#pragma once
// The host box's text to the dotted text of the host's first IPv4 address; where it has none, or
// is IPv6 literal text, to the text of its first IPv6 address.
#include "platform/text/text.h"

#include <cstdint>

namespace mdlResolution {

// The dotted address, the IPv6 address in its canonical text, or the empty text once the user
// has been told what failed.
qp::Text ResolveHostAddress(const qp::Text &host);

bool StartLookupSockets();
void StopLookupSockets();

std::int32_t HighByte(std::int16_t word);
std::int32_t LowByte(std::int16_t word);

} // namespace mdlResolution
