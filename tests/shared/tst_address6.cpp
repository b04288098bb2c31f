// IPv6 text both ways: the one form shown for each address, and every form read back to it;
// text that is no address is refused, never read as a nearby one.
#include "net/address6.h"
#include "tests/support/shared.h"

#include <array>
#include <optional>
#include <vector>

namespace {

using address6::Address;

// Builds an address from its eight 16-bit groups in the order they are written as text. The vector
// must hold at least eight entries, since the loop indexes 0 to 7 unchecked, and each must lie
// within 0 to 0xffff, as higher bits are silently cut off. A zone of 0 stands for no zone.
Address Make(std::vector<int> groups, std::uint32_t zone = 0)
{
    Address a;
    for (std::size_t g = 0; g < 8; ++g) {
        // The high byte goes first, whatever the machine's own order: group 1 as 0xdb8 gives
        // bytes[2] = 0x0d and bytes[3] = 0xb8.
        a.bytes[2 * g] = std::uint8_t(groups[g] >> 8);
        a.bytes[2 * g + 1] = std::uint8_t(groups[g]);
    }
    a.zone = zone;
    return a;
}

// Each row is checked in both directions, so its text must be exactly what ToText gives; other
// accepted spellings belong in ReadsEveryForm.
TEST(Address6, CanonicalText)
{
    struct Row {
        const char *name;
        Address address;
        const char16_t *text;
    };
    // Where two zero runs compete, length decides first, then position. In 2001:0:0:1::1 the run
    // at groups 4 to 6 beats the shorter one at 1 and 2; in 2001:db8::1:0:0:1 both runs are two
    // long, so the one at group 2 wins.
    const std::vector<Row> rows{
        {"loopback", Make({0, 0, 0, 0, 0, 0, 0, 1}), u"::1"},
        {"unspecified", Make({0, 0, 0, 0, 0, 0, 0, 0}), u"::"},
        {"lower case, leading zeros dropped", Make({0x2001, 0xDB8, 0, 0, 0, 0, 0, 1}),
         u"2001:db8::1"},
        {"a single zero group is not compressed", Make({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}),
         u"2001:db8:0:1:1:1:1:1"},
        {"the longest run", Make({0x2001, 0, 0, 1, 0, 0, 0, 1}), u"2001:0:0:1::1"},
        {"the first of equal runs", Make({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), u"2001:db8::1:0:0:1"},
        {"run at the end", Make({0xfe80, 0, 0, 0, 0, 0, 0, 0}), u"fe80::"},
        {"39 characters", Make({0x2001, 0xdb8, 0x1234, 0x5678, 0x9abc, 0xdef0, 0xfedc, 0xba98}),
         u"2001:db8:1234:5678:9abc:def0:fedc:ba98"},
        {"zone by number", Make({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 2), u"fe80::1%2"},
        {"IPv4-mapped", Make({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}), u"::ffff:127.0.0.1"},
        {"not mapped: hexadecimal", Make({0, 0, 0, 0, 1, 0xffff, 0x7f00, 1}), u"::1:ffff:7f00:1"},
    };
    for (const Row &row : rows) {
        // The rows share the same assertions, so the name is what tells in a failure which row it
        // was.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(address6::ToText(row.address), row.text);
        // What is shown reads back to the same address, as each echo reads it.
        EXPECT_EQ(address6::FromText(row.text), row.address);
    }
}

// Reading only: several spellings lead to one address, so the text can't be expected back from
// ToText.
TEST(Address6, ReadsEveryForm)
{
    struct Row {
        const char *name;
        const char16_t *text;
        // Empty means the text must be refused; reading it as some address fails the row too.
        std::optional<Address> address;
    };
    const Address doc = Make({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});
    const std::vector<Row> rows{
        {"full", u"2001:0db8:0000:0000:0000:0000:0000:0001", doc},
        {"upper case", u"2001:DB8::1", doc},
        {"compressed in the middle", u"2001:db8:0::0:1", doc},
        {"dotted tail", u"::ffff:192.0.2.1", Make({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201})},
        {"zone", u"fe80::1%12", Make({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 12)},
        {"two gaps", u"1::2::3", std::nullopt},
        {"nine groups", u"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"seven groups without a gap", u"1:2:3:4:5:6:7", std::nullopt},
        {"a gap for no group", u"1:2:3:4::5:6:7:8", std::nullopt},
        {"five hex digits", u"12345::1", std::nullopt},
        {"not hexadecimal", u"2001:db8::g", std::nullopt},
        {"trailing colon", u"2001:db8::1:", std::nullopt},
        {"leading colon", u":1::2", std::nullopt},
        {"dotted tail out of range", u"::ffff:256.0.0.1", std::nullopt},
        {"dotted tail in the middle", u"::1.2.3.4:1", std::nullopt},
        {"zone by name", u"fe80::1%eth0", std::nullopt},
        {"empty zone", u"fe80::1%", std::nullopt},
        {"zone past 32 bits", u"fe80::1%4294967296", std::nullopt},
        {"brackets", u"[::1]", std::nullopt},
        {"blank", u" ::1", std::nullopt},
        {"empty", u"", std::nullopt},
        {"a lone colon", u":", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(address6::FromText(row.text), row.address);
    }
}

} // namespace

// The two kinds of address an echo does not go to as it stands: an IPv4-mapped one, pinged as
// its IPv4 address, and one that means nothing without its zone.
TEST(Address6, MappedAndZoneless)
{
    using Bytes4 = std::array<std::uint8_t, 4>;
    struct Row {
        const char *name;
        Address address;
        std::optional<Bytes4> mapped;
        // Depends on the address's range alone: a link-local address that already carries zone 2
        // still has true here.
        bool needsZone;
    };
    // Link-local is decided by the top ten bits, so 0xfe80 to 0xfebf need a zone, and 0xfe7f and
    // 0xfec0 test just outside either end. For multicast the last hex digit of the first group is
    // the scope: 1 and 2 need a zone, 5 and e do not, and the flag digit before it, as in 0xff12,
    // changes nothing.
    const std::vector<Row> rows{
        {"mapped loopback", Make({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}), Bytes4{127, 0, 0, 1}, false},
        {"mapped, with a zone", Make({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201}, 3),
         Bytes4{192, 0, 2, 1}, false},
        {"IPv4-compatible is not mapped", Make({0, 0, 0, 0, 0, 0, 0x7f00, 1}), std::nullopt, false},
        {"ffff in another group", Make({0, 0, 0, 0, 0xffff, 0, 0x7f00, 1}), std::nullopt, false},
        {"half a marker", Make({0, 0, 0, 0, 0, 0xff, 0x7f00, 1}), std::nullopt, false},
        {"a byte before the marker", Make({0, 0, 0, 0, 1, 0xffff, 0x7f00, 1}), std::nullopt, false},
        {"loopback", Make({0, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, false},
        {"link-local", Make({0xfe80, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, true},
        {"link-local, top of its range", Make({0xfebf, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, true},
        {"link-local with its zone", Make({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 2), std::nullopt, true},
        {"site-local, past link-local", Make({0xfec0, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, false},
        {"below link-local", Make({0xfe7f, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, false},
        {"interface-local multicast", Make({0xff01, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, true},
        {"link-local multicast", Make({0xff02, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, true},
        {"link-local multicast, transient", Make({0xff12, 0, 0, 0, 0, 0, 0, 1}), std::nullopt,
         true},
        {"site-local multicast", Make({0xff05, 0, 0, 0, 0, 0, 0, 2}), std::nullopt, false},
        {"global multicast", Make({0xff0e, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, false},
        {"unique local", Make({0xfd00, 0, 0, 0, 0, 0, 0, 7}), std::nullopt, false},
        {"global", Make({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(address6::MappedIpv4(row.address), row.mapped);
        EXPECT_EQ(address6::NeedsZone(row.address), row.needsZone);
        // Derived rather than given a column: missing means needed and still 0. Link-local with
        // zone 2 needs one but doesn't miss it.
        EXPECT_EQ(address6::MissesZone(row.address), row.needsZone && row.address.zone == 0);
    }
}
