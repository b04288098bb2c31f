/*
 * Turns IPv6 text into sixteen network-order bytes and a zone number, writes them back as text,
 * and classifies addresses by their leading bytes. Reading cuts the zone off first, splits the
 * rest at "::", collects each side's groups in a fixed array, then lays the left side at the start
 * and the right side at the end of zeroed bytes. Writing rebuilds the eight groups from the bytes
 * and picks the zero run to shorten before any text is made. Malformed input comes back as false
 * from the helpers and as nullopt to the caller. No state is kept between calls.
 */
#include "net/address6.h"

namespace address6 {
namespace {

using qp::Text;

constexpr int kGroups = 8;
constexpr std::size_t kGroupCount = kGroups;

// A group in lower-case hexadecimal without leading zeros.
Text HexGroup(std::uint16_t value)
{
    // Digits come out lowest first and are then appended in reverse: 0x0db8 gives 8, b, d and so
    // "db8". The do-while makes a zero group "0" rather than nothing.
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    char16_t digits[4];
    int n = 0;
    do {
        digits[n++] = kDigits[value & 15];
        value = std::uint16_t(value >> 4);
    } while (value);
    std::u16string text;
    while (n)
        text += digits[--n];
    return Text(text);
}

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A dotted IPv4 tail of four decimal parts, each 0 to 255 without leading zeros.
bool ParseDotted(std::u16string_view text, std::uint8_t out[4])
{
    int part = 0;
    std::size_t i = 0;
    while (part < 4) {
        std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i] - u'0');
            // Here i - start counts the digits before this one, so a fourth digit is refused even
            // in "0001". Checking at each digit also keeps value from overflowing on long input.
            if (value > 255 || i - start >= 3)
                return false;
            ++i;
        }
        // A lone "0" passes; "01" and an empty part, as in "1..2.3", do not.
        if (i == start || (i - start > 1 && text[start] == u'0'))
            return false;
        out[part++] = std::uint8_t(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != u'.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

// The groups on one side of "::": hex groups of one to four digits between colons, the last
// one on the right side perhaps a dotted tail (two groups).
// At most eight groups, read every tick: a fixed array, no allocation.
struct Groups {
    std::uint16_t values[kGroupCount] = {};
    std::size_t size = 0;
    bool Add(std::uint16_t value)
    {
        // This bound keeps text with too many groups from writing past the array; the parser
        // treats false as malformed text.
        if (size == kGroupCount)
            return false;
        values[size++] = value;
        return true;
    }
};

// Appends to out as it reads, so after false it may hold part of the groups and must be discarded.
bool ParseGroups(std::u16string_view text, bool mayEndDotted, Groups &out)
{
    // An empty side is valid beside "::", as on the left of "::1". Empty text without "::" is
    // still refused, by the caller's count of groups.
    if (text.empty())
        return true;
    std::size_t i = 0;
    for (;;) {
        std::size_t end = text.find(u':', i);
        std::u16string_view piece =
            text.substr(i, end == std::u16string_view::npos ? std::u16string_view::npos : end - i);
        if (end == std::u16string_view::npos && mayEndDotted &&
            piece.find(u'.') != std::u16string_view::npos) {
            std::uint8_t v4[4];
            if (!ParseDotted(piece, v4))
                return false;
            return out.Add(std::uint16_t(v4[0] << 8 | v4[1])) &&
                   out.Add(std::uint16_t(v4[2] << 8 | v4[3]));
        }
        // An empty piece means a stray colon, as at the end of "1:". The limit of four digits lets
        // the value fit 16 bits.
        if (piece.empty() || piece.size() > 4)
            return false;
        std::uint16_t value = 0;
        for (char16_t c : piece) {
            int h = HexValue(c);
            if (h < 0)
                return false;
            value = std::uint16_t(value << 4 | h);
        }
        if (!out.Add(value))
            return false;
        if (end == std::u16string_view::npos)
            return true;
        i = end + 1;
    }
}

} // namespace

bool LooksLikeIpv6(const Text &text)
{
    return text.IndexOf(u':') != Text::npos;
}

std::optional<Address> FromText(const Text &text)
{
    std::u16string_view all = text.View();
    Address out;
    const std::size_t percent = all.find(u'%');
    if (percent != std::u16string_view::npos) {
        std::u16string_view zone = all.substr(percent + 1);
        // Ten digits are enough for 4294967295, and so few cannot overflow the 64-bit value before
        // its range is checked.
        if (zone.empty() || zone.size() > 10)
            return std::nullopt;
        std::uint64_t value = 0;
        for (char16_t c : zone) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + std::uint64_t(c - u'0');
        }
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
        out.zone = std::uint32_t(value);
        all = all.substr(0, percent);
    }
    Groups left, right;
    const std::size_t gap = all.find(u"::");
    if (gap != std::u16string_view::npos) {
        std::u16string_view after = all.substr(gap + 2);
        if (after.find(u"::") != std::u16string_view::npos)
            return std::nullopt;
        if (!ParseGroups(all.substr(0, gap), false, left) || !ParseGroups(after, true, right))
            return std::nullopt;
        // "::" must stand for at least one group, so "1:2:3:4:5:6:7::8" is refused.
        if (left.size + right.size > kGroupCount - 1)
            return std::nullopt;
    } else {
        if (!ParseGroups(all, true, left) || left.size != kGroupCount)
            return std::nullopt;
    }
    // The left groups from the start, the right ones at the end, zeros between.
    auto put = [&](std::size_t g, std::uint16_t value) {
        out.bytes[2 * g] = std::uint8_t(value >> 8);
        out.bytes[2 * g + 1] = std::uint8_t(value);
    };
    for (std::size_t g = 0; g < left.size; ++g)
        put(g, left.values[g]);
    // For "::1" the single right group goes to group 7, making byte 15 equal to 1.
    for (std::size_t g = 0; g < right.size; ++g)
        put(kGroupCount - right.size + g, right.values[g]);
    return out;
}

Text ToText(const Address &address)
{
    std::uint16_t groups[kGroups];
    for (int g = 0; g < kGroups; ++g)
        groups[g] = std::uint16_t(address.bytes[std::size_t(2 * g)] << 8 |
                                  address.bytes[std::size_t(2 * g + 1)]);
    // The longest run of zero groups, two at least; the first of equal ones.
    int bestStart = -1, bestLength = 1;
    for (int g = 0; g < kGroups;) {
        if (groups[g] != 0) {
            ++g;
            continue;
        }
        int start = g;
        while (g < kGroups && groups[g] == 0)
            ++g;
        // In 2001:db8:0:0:1:0:0:1 both runs have length 2; the strict comparison keeps the one at
        // group 2, giving "2001:db8::1:0:0:1".
        if (g - start > bestLength) {
            bestStart = start;
            bestLength = g - start;
        }
    }
    // ::ffff:a.b.c.d, the IPv4-mapped form, keeps its IPv4 address readable.
    const bool mapped = bestStart == 0 && bestLength == 5 && groups[5] == 0xFFFF;
    Text text;
    const int hexGroups = mapped ? 6 : kGroups;
    for (int g = 0; g < hexGroups; ++g) {
        if (g == bestStart) {
            text += u"::";
            // One less than the run, because the loop's own ++g takes the last step.
            g += bestLength - 1;
            continue;
        }
        // After "::" the text already ends in a colon, so another would make ":::".
        if (!text.empty() && text.Units().back() != u':')
            text += u":";
        text += HexGroup(groups[g]);
    }
    if (mapped) {
        text += u":";
        for (int i = 12; i < 16; ++i)
            text += Text::Number(address.bytes[std::size_t(i)]) + (i < 15 ? u"." : u"");
    }
    // Zone 0 is not written, so text read with "%0" comes back without it.
    if (address.zone)
        text += u"%" + Text::Number(address.zone);
    return text;
}

std::optional<std::array<std::uint8_t, 4>> MappedIpv4(const Address &address)
{
    const auto &b = address.bytes;
    for (int i = 0; i < 10; ++i)
        if (b[std::size_t(i)] != 0)
            return std::nullopt;
    if (b[10] != 0xFF || b[11] != 0xFF)
        return std::nullopt;
    return std::array<std::uint8_t, 4>{b[12], b[13], b[14], b[15]};
}

bool NeedsZone(const Address &address)
{
    const auto &b = address.bytes;
    // The mask keeps the top two bits of the second byte, so fe80 through febf match.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) // fe80::/10
        return true;
    // The low four bits are the scope; the flags above them are ignored, so ff02 and ff12 both
    // need a zone and ff05 does not.
    const int scope = b[1] & 0x0F; // of a multicast address, ff00::/8
    return b[0] == 0xFF && (scope == 1 || scope == 2);
}

bool MissesZone(const Address &address)
{
    return address.zone == 0 && NeedsZone(address);
}

} // namespace address6
