/*
 * Converts text between UTF-8 and UTF-16, turns whole numbers into digits and back, and cuts,
 * searches and filters strings of UTF-16 units. Decoding builds a code point from bytes and stores
 * it through AppendUtf16; encoding joins surrogate pairs and writes through AppendUtf8. Malformed
 * input becomes U+FFFD instead of an error. Positions and counts are in units, not characters, so
 * a cut may split a surrogate pair, and ToUtf8 then writes the lone half as U+FFFD.
 */
#include "platform/text/text.h"

#include <algorithm>

namespace qp {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Expects a code point up to U+10FFFF that is no surrogate; ToUtf8 sees to both. The lead byte's
// high bits tell the length and each later byte carries six bits: U+00E9 becomes 0xC0 | 3 and 0x80
// | 0x29, that is C3 A9.
void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string &out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600,
        // which gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

int DigitValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'Z')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'z')
        return unit - u'a' + 10;
    // Above the highest base ToUInt accepts, so its one test against the base also refuses
    // characters that are no digit.
    return 99;
}

} // namespace

Text Text::FromUtf8(std::string_view bytes)
{
    std::u16string out;
    // Enough for any input: a byte yields at most one unit, and a four-byte sequence yields two.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        // 80 to BF can only continue a sequence, and C0 and C1 could only start overlong ones, so
        // they get -1. F5 and up land in the 0xE0 case here and are reset below.
        int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        if (lead > 0xF4)
            extra = -1;
        char32_t c = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : lead & 0x1F;
        bool valid = extra > 0;
        int k = 1;
        for (; valid && k <= extra; ++k) {
            if (i + std::size_t(k) >= bytes.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(bytes[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            // Six bits come in from each byte: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (valid && ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                      (extra == 3 && (c < 0x10000 || c > 0x10FFFF))))
            valid = false;
        if (valid) {
            AppendUtf16(out, c);
            i += std::size_t(extra) + 1;
        } else {
            out += kReplacement;
            // Only the lead is skipped, so a good character after a broken sequence survives: E2
            // 41 gives U+FFFD and then "A".
            ++i;
        }
    }
    return Text(std::move(out));
}

std::string Text::ToUtf8() const
{
    std::string out;
    out.reserve(units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const char16_t unit = units_[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units_.size() && units_[i + 1] >= 0xDC00 &&
            units_[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                (char32_t(units_[i + 1]) - 0xDC00));
            // The low half went out with the high one; without this step it would be written again
            // as U+FFFD.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

Text Text::Number(long long number)
{
    const bool negative = number < 0;
    // Through unsigned: the most negative number has no positive twin.
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(number) : number;
    Text digits = Number(magnitude, 10);
    return negative ? u"-" + digits : digits;
}

Text Text::Number(unsigned long long number, int base)
{
    base = std::clamp(base, 2, 36);
    std::u16string digits;
    // Runs at least once, so 0 gives "0". Digits come lowest first: 26 in base 16 yields A, then
    // 1, reversed to "1A".
    do {
        const int digit = int(number % unsigned(base));
        digits += char16_t(digit < 10 ? u'0' + digit : u'A' + digit - 10);
        number /= unsigned(base);
    } while (number != 0);
    std::reverse(digits.begin(), digits.end());
    return Text(std::move(digits));
}

std::uint32_t Text::ToUInt(bool *ok, int base) const
{
    if (ok)
        *ok = false;
    if (units_.empty() || base < 2 || base > 36)
        return 0;
    unsigned long long value = 0;
    for (char16_t unit : units_) {
        const int digit = DigitValue(unit);
        if (digit >= base)
            return 0;
        value = value * unsigned(base) + unsigned(digit);
        // Checked after each digit, so the value is within 32 bits before it is next multiplied by
        // at most 36, and 64 bits cannot overflow.
        if (value > 0xFFFFFFFFULL)
            return 0;
    }
    if (ok)
        *ok = true;
    return static_cast<std::uint32_t>(value);
}

Text Text::Left(std::size_t count) const
{
    return Text(units_.substr(0, count));
}

Text Text::Mid(std::size_t position, std::size_t count) const
{
    // substr throws for a position past the end, so that case is answered with an empty text
    // first.
    if (position >= units_.size())
        return {};
    return Text(units_.substr(position, count));
}

Text Text::Right(std::size_t count) const
{
    // Also keeps the subtraction below from wrapping around, as sizes are unsigned.
    if (count >= units_.size())
        return *this;
    return Text(units_.substr(units_.size() - count));
}

std::size_t Text::IndexOf(char16_t unit, std::size_t from) const
{
    return units_.find(unit, from);
}

bool Text::StartsWith(std::u16string_view prefix) const
{
    return std::u16string_view(units_).starts_with(prefix);
}

bool Text::IsSpace(char16_t unit)
{
    if (unit == u' ' || (unit >= u'\t' && unit <= u'\r'))
        return true;
    if (unit < 0x80)
        return false;
    // Unicode's space, line and paragraph separators, and the next-line control.
    return unit == 0x85 || unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) ||
           unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

Text Text::Trimmed() const
{
    std::size_t first = 0, last = units_.size();
    while (first < last && IsSpace(units_[first]))
        ++first;
    while (last > first && IsSpace(units_[last - 1]))
        --last;
    return Text(units_.substr(first, last - first));
}

Text Text::Printable() const
{
    std::u16string shown;
    shown.reserve(units_.size());
    for (char16_t unit : units_) {
        // The units dropped here are not replaced: "a", a tab and "b" become "ab". No range tested
        // touches the surrogates, so pairs stay whole.
        const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
        const bool bidi = unit == 0x061C || unit == 0x200E || unit == 0x200F ||
                          (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
        const bool separator = unit == 0x2028 || unit == 0x2029;
        if (!control && !bidi && !separator)
            shown += unit;
    }
    return Text(std::move(shown));
}

Text Text::ToUpper() const
{
    std::u16string upper = units_;
    for (char16_t &unit : upper)
        if (unit >= u'a' && unit <= u'z')
            unit = char16_t(unit - u'a' + u'A');
    return Text(std::move(upper));
}

void Text::Chop(std::size_t count)
{
    // Asking for more units than there are empties the text; the bare subtraction would wrap to a
    // huge size.
    units_.resize(count >= units_.size() ? 0 : units_.size() - count);
}

void Text::Resize(std::size_t count, char16_t fill)
{
    units_.resize(count, fill);
}

} // namespace qp
