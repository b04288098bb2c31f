#pragma once
// What each echo of a session asks: how long it waits, how often it goes, how big it is, its
// TTL, whether it may be fragmented, how many go, and from where. The defaults are the window's
// own rhythm: 9 bytes of "Echo This" every 750 ms, waiting 255 ms, with the system's TTL.
#include "net/address6.h"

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

    // The largest payload an echo of the family can carry: what an IP packet holds less the IP
    // and ICMP headers. Where the address is known, a size is checked against this.
    static constexpr int MaxSizeFor(bool v6) { return v6 ? kMaxSize6 : kMaxSize4; }

    // Whether `text` is an address as a source is given: dotted IPv4 (four parts of 0 to 255,
    // nothing else) or IPv6 text. Whether it is one of this machine's is told when an echo
    // goes.
    static bool IsAddressText(const std::string &text)
    {
        if (text.find(':') != std::string::npos)
            return address6::FromText(qp::Text::FromUtf8(text)).has_value();
        int parts = 0, digits = 0, value = 0;
        for (const char c : text) {
            if (c == '.') {
                if (digits == 0 || ++parts > 3)
                    return false;
                digits = value = 0;
            } else if (c >= '0' && c <= '9' && digits < 3) {
                value = value * 10 + (c - '0');
                if (value > 255)
                    return false;
                ++digits;
            } else {
                return false;
            }
        }
        return parts == 3 && digits > 0;
    }
};
