// The program's text type: what the modules do with it, and its UTF-8 both ways.
#include "platform/text/text.h"

#include <climits>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using qp::Text;

// A readable form of a text for failure messages: its UTF-8.
std::string Shown(const Text &t)
{
    return t.ToUtf8();
}

TEST(Text, ConcatenatesAndCompares)
{
    // Lengths count UTF-16 units with no terminator: 11 + 8 + 1 + 4 = 24.
    Text t = Text(u"Reply from ") + Text(u"10.0.0.1") + u'\t' + u"0 ms";
    EXPECT_EQ(t, Text(u"Reply from 10.0.0.1\t0 ms"));
    EXPECT_EQ(t.size(), 24u);
    EXPECT_TRUE(Text().empty());
    EXPECT_NE(Text(u"a"), Text(u"b"));
    EXPECT_LT(Text(u"a"), Text(u"b"));
    Text grown = u"x";
    grown += Text(u"yz");
    EXPECT_EQ(grown, u"xyz");
}

struct NumberCase {
    long long number;
    const char16_t *text;
};

class TextNumber : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(TextNumber, IsDecimal)
{
    EXPECT_EQ(Text::Number(GetParam().number), Text(GetParam().text));
}

// The magnitude of LLONG_MIN is one more than LLONG_MAX, so a conversion that simply negates a
// negative number as long long would overflow on the last row.
INSTANTIATE_TEST_SUITE_P(Cases, TextNumber,
                         ::testing::Values(NumberCase{0, u"0"}, NumberCase{7, u"7"},
                                           NumberCase{-1, u"-1"}, NumberCase{32767, u"32767"},
                                           NumberCase{-32768, u"-32768"},
                                           NumberCase{LLONG_MAX, u"9223372036854775807"},
                                           NumberCase{LLONG_MIN, u"-9223372036854775808"}));

TEST(Text, NumbersInOtherBasesUseCapitals)
{
    EXPECT_EQ(Text::Number(0u, 16), u"0");
    EXPECT_EQ(Text::Number(255u, 16), u"FF");
    // The top bit is set here, so a value taken as signed 32 bits would come out negative.
    EXPECT_EQ(Text::Number(0xDEADBEEFu, 16), u"DEADBEEF");
    EXPECT_EQ(Text::Number(5u, 2), u"101");
}

TEST(Text, ReadsWholeNumbers)
{
    bool ok = false;
    EXPECT_EQ(Text(u"0100007F").ToUInt(&ok, 16), 0x0100007Fu);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Text(u"ffffffff").ToUInt(&ok, 16), 0xFFFFFFFFu);
    EXPECT_TRUE(ok);
    // With no base given the digits are decimal: 123, not 0x123.
    EXPECT_EQ(Text(u"123").ToUInt(&ok), 123u);
    EXPECT_TRUE(ok);
    // In base 16, "100000000" is 2^32, one past the largest result. Blanks and signs are refused,
    // though strtoul would take them. Since a failure returns 0, only ok tells it from a real
    // zero; ok is still true on entry, so the empty text has to clear it.
    for (const char16_t *bad : {u"", u"100000000", u"12G", u" 1", u"-1", u"+1"}) {
        EXPECT_EQ(Text(bad).ToUInt(&ok, 16), 0u) << Shown(bad);
        EXPECT_FALSE(ok) << Shown(bad);
    }
}

TEST(Text, PartsAreCutToWhatThereIs)
{
    const Text t = u"10.1.2.3";
    EXPECT_EQ(t.Left(2), u"10");
    EXPECT_EQ(t.Left(99), t);
    EXPECT_EQ(t.Mid(3), u"1.2.3");
    EXPECT_EQ(t.Mid(3, 1), u"1");
    // The text has 8 units, so 8 is the end itself and 99 is past it. Both give an empty text,
    // where std::u16string::substr would throw for 99.
    EXPECT_EQ(t.Mid(8), Text());
    EXPECT_EQ(t.Mid(99), Text());
    EXPECT_EQ(t.Right(3), u"2.3");
    EXPECT_EQ(t.Right(99), t);
    EXPECT_EQ(t.IndexOf(u'.'), 2u);
    // The search starts at unit 3, but the result still counts from the start of the text: the
    // dots stand at 2, 4 and 6.
    EXPECT_EQ(t.IndexOf(u'.', 3), 4u);
    EXPECT_EQ(t.IndexOf(u'x'), Text::npos);
    EXPECT_TRUE(t.StartsWith(u"10."));
    Text chopped = t;
    chopped.Chop(2);
    EXPECT_EQ(chopped, u"10.1.2");
    chopped.Chop(99);
    EXPECT_TRUE(chopped.empty());
    Text padded = u"ab";
    padded.Resize(4);
    // Resize fills with U+0000. The expected text needs its explicit length of 4, because a string
    // built from the bare pointer would end at the first U+0000.
    EXPECT_EQ(padded, Text(std::u16string(u"ab\0\0", 4)));
    EXPECT_EQ(Text(u"ab-Cd").ToUpper(), u"AB-CD");
}

TEST(Text, TrimsEveryKindOfBlank)
{
    EXPECT_EQ(Text(u" \t\r\n\v\f12\u00A0\u3000\u2028\u0085").Trimmed(), u"12");
    // Only the ends are trimmed; the blank between 1 and 2 stays.
    EXPECT_EQ(Text(u"\u2000\u200A1 2\u202F\u205F\u1680").Trimmed(), u"1 2");
    // Not blanks: a zero-width space, a no-break hyphen, U+0000.
    EXPECT_EQ(Text(u"\u200B1").Trimmed(), u"\u200B1");
    EXPECT_EQ(Text(u"1\u2011").Trimmed(), u"1\u2011");
    // The literal is split because "\01" would be read as one octal escape, U+0001. The count of 2
    // keeps the leading U+0000.
    EXPECT_EQ(Text(std::u16string(u"\0"
                                  u"1",
                                  2))
                  .Trimmed()
                  .size(),
              2u);
    EXPECT_TRUE(Text(u"  ").Trimmed().empty());
}

struct PrintableCase {
    const char *name;
    std::u16string text;
    std::u16string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name instead
// of dumping the struct's bytes.
void PrintTo(const PrintableCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextPrintable : public ::testing::TestWithParam<PrintableCase>
{
};

TEST_P(TextPrintable, DropsControlsAndBidiMarks)
{
    EXPECT_EQ(Text(GetParam().text).Printable().Units(), GetParam().shown) << GetParam().name;
}

// In the C0 row the count of 14 carries the embedded U+0000 along, and of the escape sequence only
// U+001B goes: "[31m" stays as ordinary text. The last row fences the dropped ranges with units
// that must survive, such as U+200D just before U+200E, and U+2065 and U+206A on either side of
// U+2066 to U+2069.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextPrintable,
    ::testing::Values(
        PrintableCase{"plain", u"localhost", u"localhost"},
        PrintableCase{"non-ASCII kept", u"h\u00F6st.\u4F8B \U0001F600",
                      u"h\u00F6st.\u4F8B \U0001F600"},
        PrintableCase{"right-to-left letters kept", u"\u05D0\u05D1.example",
                      u"\u05D0\u05D1.example"},
        PrintableCase{"C0", std::u16string(u"a\0b\x01\t\r\n\x1B[31mc\x1F", 14), u"ab[31mc"},
        PrintableCase{"DEL and C1",
                      u"a\x7F\x80\x85\x9B\x9F"
                      u"b",
                      u"ab"},
        PrintableCase{"overrides", u"evil\u202Etxt.exe\u202A\u202B\u202C\u202D", u"eviltxt.exe"},
        PrintableCase{"marks and isolates", u"\u200Ea\u200F\u061Cb\u2066\u2067\u2068\u2069", u"ab"},
        PrintableCase{"separators", u"one\u2028two\u2029", u"onetwo"},
        PrintableCase{"neighbours kept", u"\u200D\u2010\u2030\u2065\u206A\u00A0",
                      u"\u200D\u2010\u2030\u2065\u206A\u00A0"}));

struct Utf8Case {
    std::string bytes;
    std::u16string units;
};

class TextUtf8 : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(TextUtf8, Reads)
{
    EXPECT_EQ(Text::FromUtf8(GetParam().bytes).Units(), GetParam().units);
}

// Literals are split where the next letter is a hex digit, as "\x9F" before "e", or the escape
// would swallow it. For the surrogate row, ED allows only 80 to 9F as its second byte, so ED fails
// alone, then A0 and 80 fail as stray continuation bytes: three replacements. F4 followed by 90
// fails the same way and gives four.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextUtf8,
    ::testing::Values(Utf8Case{"", u""}, Utf8Case{"Echo This", u"Echo This"},
                      Utf8Case{"Gr\xC3\xB6\xC3\x9F"
                               "e",
                               u"Größe"},
                      Utf8Case{"\xE2\x9C\x93", u"✓"}, Utf8Case{"\xF0\x9F\x98\x80", u"\U0001F600"},
                      // Each byte that starts no valid sequence is one replacement character.
                      Utf8Case{"a\xFF"
                               "b",
                               u"a\uFFFDb"},
                      Utf8Case{"\xC3", u"\uFFFD"},
                      Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"},                       // overlong "/"
                      Utf8Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},             // a surrogate
                      Utf8Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"})); // > U+10FFFF

TEST(Text, WritesUtf8)
{
    EXPECT_EQ(Text(u"Größe ✓ \U0001F600").ToUtf8(), "Gr\xC3\xB6\xC3\x9F"
                                                    "e \xE2\x9C\x93 \xF0\x9F\x98\x80");
    // A lone surrogate has no UTF-8 of its own.
    EXPECT_EQ(Text(std::u16string(1, char16_t(0xD800))).ToUtf8(), "\xEF\xBF\xBD");
    // The round trip holds for well-formed text only: a lone surrogate is written as U+FFFD and
    // would come back as that.
    for (const char16_t *t : {u"", u"localhost", u"Größe", u"\U0001F600x"})
        EXPECT_EQ(Text::FromUtf8(Text(t).ToUtf8()), Text(t)) << Shown(t);
}

} // namespace
