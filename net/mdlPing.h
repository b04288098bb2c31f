#pragma once
// One ICMP echo to a dotted IPv4 address (or over ICMPv6 to an IPv6 one), and the words for its
// status.
#include "net/Probe.h"
#include "platform/text/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mdlPing {

struct EchoOptions {
    std::uint8_t Ttl;
    std::uint8_t Tos;
    std::uint8_t Flags;
    std::uint8_t OptionsSize;
    std::uint32_t OptionsData;
};

inline constexpr std::size_t kReplyDataLength = 250;

// The platform's 28-byte echo reply followed by a text area. Data and OptionsData are tokens
// into SendEcho's own buffer and mean nothing once it has returned.
struct EchoReply {
    std::uint32_t Address;
    std::int32_t Status;
    std::int32_t RoundTripTime;
    std::uint16_t DataSize;
    std::uint16_t Reserved;
    std::uint32_t Data;
    EchoOptions Options;
    char16_t ReplyData[kReplyDataLength];
};
static_assert(offsetof(EchoReply, ReplyData) == 28);

// The main window's session counters, kept here. 32 bits: a session of many hours still
// counts every echo, so its percentages never add up to more than 100.
inline std::int32_t PingCount = 0;
inline std::int32_t SuccessCount = 0;
inline std::int32_t LossCount = 0;

// RoundTripTime when a reply came back, else -Status. An address text that does not convert
// throws numeric::Error before anything is started, and `reply` is left as it was. Text with a
// colon is an IPv6 address, in the form the lookup gives it, and goes over ICMPv6.
std::int32_t SendEcho(const qp::Text &address, EchoReply &reply);
// SendEcho, and for an answer the round trip in microseconds where the ICMP layer timed it finer
// than its milliseconds (Linux's does; the Windows library gives none); `fineUs` is none
// otherwise, and when it throws.
std::int32_t SendEchoFine(const qp::Text &address, EchoReply &reply,
                          std::optional<std::int32_t> &fineUs);

// SendEchoFine with the probe's size ("Echo This" repeated and cut to length), time-out, TTL,
// don't-fragment and source; the interval and count are the caller's. The default probe sends
// exactly what SendEchoFine sends. The reply buffer is sized from the request, so ReplyData
// keeps what fits of a larger answer.
std::int32_t SendProbe(const qp::Text &address, const Probe &probe, EchoReply &reply,
                       std::optional<std::int32_t> &fineUs);

// The size of the reply buffer for a request of `size` bytes: the family's reply record, and
// room for the echoed data and an ICMP error's 8 bytes, never less than the window's 250.
std::size_t ReplyBufferSize(bool v6, int size);
// Whether this system can send an echo from a chosen local address (not on XP).
bool CanChooseSource();
// For a probe's failed echo (SendProbe's result), the words the window can add to its line
// where the probe itself is the cause: a size past the family's largest, a source that is not
// this machine's, or a system that cannot choose one. Empty otherwise.
qp::Text ProbeProblem(const qp::Text &address, const Probe &probe, std::int32_t result);

// Answers that came after their echo's time-out. Each echo sent on a thread gets a number,
// unique in the process (0: none was sent, or the platform cannot tell late answers).
std::uint64_t LastEchoNumber();
// Whether the platform tells late answers: Linux's ICMP layer does; Windows' ICMP call
// discards them.
bool TellsLateAnswers();
// The round trip in microseconds of the late answer to echo `number`, once it has come (it is
// then forgotten); none while it has not, and for an answer more than 60 s after its echo.
std::optional<std::int64_t> LateAnswerUs(std::uint64_t number);

// The address in network byte order as it lies in memory, or 0 for fewer than four parts.
// Throws numeric::Error: Range for a fifth part, Type for an empty or non-numeric part,
// Overflow for a part outside the 32-bit signed range.
std::int32_t DottedQuadToAddress(qp::Text address);

qp::Text EchoStatusText(const std::int32_t &status);

bool StartSockets();
bool StopSockets();

std::int32_t HighByte(std::int16_t word);
std::int32_t LowByte(std::int16_t word);

} // namespace mdlPing
