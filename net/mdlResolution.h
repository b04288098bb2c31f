#pragma once
// The host box's text to the dotted text of the host's first IPv4 address.
#include "platform/text/text.h"

#include <cstdint>

namespace mdlResolution {

// The dotted address, or the empty text once the user has been told what failed.
qp::Text ResolveHostAddress(const qp::Text &host);

bool StartLookupSockets();
void StopLookupSockets();

std::int32_t HighByte(std::int16_t word);
std::int32_t LowByte(std::int16_t word);

} // namespace mdlResolution
