#pragma once
// The two clocks a session's echoes are stamped with: the wall clock (UTC) that a saved session
// shows, and a monotonic clock that spans, windows and the gaps between ticks are measured on,
// so a clock set back or forward mid-session never makes an echo older or newer than it is.
// The monotonic one goes on while the machine sleeps, so a suspend is a gap, and a pause.
// Tests put their own.
#include <cstdint>

class SessionClock
{
public:
    virtual ~SessionClock() = default;
    // Microseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t UtcMicroseconds() = 0;
    // Microseconds since an unspecified start, never going back, counting the machine's sleep.
    virtual std::int64_t SteadyMicroseconds() = 0;
};

// The real clocks: std::chrono's system_clock, and the platform's clock that counts a suspend.
SessionClock &RealSessionClock();
