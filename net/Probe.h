#pragma once
// What each echo of a session asks: how long it waits, how often it goes, how big it is, its
// TTL, whether it may be fragmented, how many go, and from where. The defaults are the window's
// own rhythm: 9 bytes of "Echo This" every 750 ms, waiting 255 ms, with the system's TTL.
#include <cstdint>
#include <optional>
#include <string>

struct Probe {
    static constexpr int kDefaultTimeoutMs = 255;
    static constexpr int kDefaultIntervalMs = 750;
    static constexpr int kDefaultSize = 9;
    static constexpr int kMinTimeoutMs = 1;
    static constexpr int kMaxTimeoutMs = 60 * 1000;
    static constexpr int kMinIntervalMs = 100;
    static constexpr int kMaxIntervalMs = 60 * 60 * 1000;
    static constexpr int kMaxSize4 = 65500;
    static constexpr int kMaxSize6 = 65527;
    static constexpr int kMinTtl = 1;
    static constexpr int kMaxTtl = 255;
    static constexpr std::int64_t kMaxCount = 2147483647;

    int timeoutMs = kDefaultTimeoutMs;
    int intervalMs = kDefaultIntervalMs;
    int size = kDefaultSize;
    std::optional<int> ttl; // none: the system's
    bool dontFragment = false;
    std::optional<std::int64_t> count; // none: until Stop
    std::string source;                // empty: the system's choice; else an address's text

    bool operator==(const Probe &) const = default;

    // Whether this is the window's own rhythm with nothing changed: the echo then goes on the
    // window's tick, as it always has.
    bool Designed() const { return *this == Probe{}; }
};
