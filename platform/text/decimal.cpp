#include "platform/text/decimal.h"

#include <bit>
#include <cstdint>

namespace {

// A finite double's exact value as decimal digits: digits[0..count) × 10^-scale, without leading
// zeros ("0" for zero). 767 digits at most (a subnormal's m × 5^1074), 309 for the largest.
struct Exact {
    bool negative = false;
    char digits[800];
    int count = 0;
    int scale = 0;
};

// m × 2^e multiplied out in base 10^9: m × 2^e, or for a negative e, m × 5^-e with the point -e
// digits from the right. A handful of limbs for the figures the program shows.
void Multiply(Exact &out, std::uint64_t mantissa, int exponent)
{
    constexpr std::uint32_t kBase = 1'000'000'000;
    std::uint32_t limbs[90]; // least significant first
    int used = 0;
    for (; mantissa != 0; mantissa /= kBase)
        limbs[used++] = static_cast<std::uint32_t>(mantissa % kBase);
    const auto times = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            const std::uint64_t x = std::uint64_t{limbs[i]} * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(x % kBase);
            carry = x / kBase;
        }
        for (; carry != 0; carry /= kBase)
            limbs[used++] = static_cast<std::uint32_t>(carry % kBase);
    };
    if (exponent >= 0) {
        for (; exponent >= 31; exponent -= 31)
            times(std::uint32_t{1} << 31);
        times(std::uint32_t{1} << exponent);
    } else {
        out.scale = -exponent;
        int fives = out.scale;
        for (; fives >= 13; fives -= 13)
            times(1'220'703'125); // 5^13, the largest power of 5 below 2^31
        std::uint32_t factor = 1;
        while (fives-- > 0)
            factor *= 5;
        times(factor);
    }
    for (int i = used; i-- > 0;) {
        std::uint32_t limb = limbs[i];
        for (int d = 8; d >= 0; --d, limb /= 10)
            out.digits[out.count + d] = static_cast<char>('0' + limb % 10);
        out.count += 9;
    }
    int zeros = 0;
    while (out.digits[zeros] == '0')
        ++zeros;
    for (int i = zeros; i < out.count; ++i)
        out.digits[i - zeros] = out.digits[i];
    out.count -= zeros;
}

// Splits a double; false for an infinity or a NaN.
bool Split(double value, Exact &out)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    out.negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7ff)
        return false;
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) {
        out.digits[0] = '0';
        out.count = 1;
        return true;
    }
    for (; (mantissa & 1) == 0; mantissa >>= 1)
        ++exponent;
    Multiply(out, mantissa, exponent);
    return true;
}

std::string Special(double value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool nan = (bits & ((std::uint64_t{1} << 52) - 1)) != 0;
    return std::string((bits >> 63) != 0 ? "-" : "") + (nan ? "nan" : "inf");
}

// Keeps the first `keep` digits (none when `keep` is 0 or less), rounded on all the digits after
// them: to the nearest, a tie to the even last digit. A carry makes one digit more ("999" ->
// "1000").
void Round(Exact &e, int keep)
{
    if (keep >= e.count)
        return;
    if (keep < 0) {
        e.count = 0;
        return;
    }
    const char next = e.digits[keep];
    bool up = next > '5';
    if (next == '5') {
        bool pastHalf = false;
        for (int i = keep + 1; i < e.count && !pastHalf; ++i)
            pastHalf = e.digits[i] != '0';
        const bool odd = keep > 0 && (e.digits[keep - 1] - '0') % 2 == 1;
        up = pastHalf || odd;
    }
    e.count = keep;
    if (!up)
        return;
    int i = keep;
    while (i > 0 && e.digits[i - 1] == '9')
        e.digits[--i] = '0';
    if (i > 0) {
        ++e.digits[i - 1];
        return;
    }
    for (int j = e.count; j > 0; --j)
        e.digits[j] = e.digits[j - 1];
    e.digits[0] = '1';
    ++e.count;
}

// The whole number digits[0..count) × 10^-decimals as text: "0" before the point where it has no
// whole part, zeros after it where the digits do not reach.
std::string Layout(bool negative, const char *digits, int count, int decimals)
{
    const int whole = count - decimals; // digits before the point
    const int wholeWidth = whole > 0 ? whole : 1;
    const int sign = negative ? 1 : 0;
    std::string text(
        static_cast<std::size_t>(sign + wholeWidth + (decimals > 0 ? 1 + decimals : 0)), '0');
    if (negative)
        text[0] = '-';
    char *out = text.data() + sign;
    for (int i = 0; i < count; ++i) {
        const int place = count - 1 - i; // the power of ten of the whole number's digit
        out[place >= decimals ? wholeWidth - 1 - (place - decimals)
                              : wholeWidth + decimals - place] = digits[i];
    }
    if (decimals > 0)
        out[wholeWidth] = '.';
    return text;
}

// Drops the zeros at the end of what follows a point, and the point if nothing is left after it.
void DropTrailingZeros(std::string &text)
{
    if (text.find('.') == std::string::npos)
        return;
    std::size_t end = text.size();
    while (text[end - 1] == '0')
        --end;
    if (text[end - 1] == '.')
        --end;
    text.resize(end);
}

} // namespace

namespace qp {

std::string DecimalFixed(double value, int decimals)
{
    Exact e;
    if (!Split(value, e))
        return Special(value);
    if (decimals < 0)
        decimals = 0;
    // Exact to the decimals asked for, then zeros after it; else rounded at the last of them.
    if (decimals >= e.scale) {
        std::string text = Layout(e.negative, e.digits, e.count, e.scale);
        if (e.scale == 0 && decimals > 0)
            text += '.';
        return text.append(static_cast<std::size_t>(decimals - e.scale), '0');
    }
    Round(e, e.count - (e.scale - decimals));
    return Layout(e.negative, e.digits, e.count, decimals);
}

std::string DecimalGeneral(double value, int digits)
{
    Exact e;
    if (!Split(value, e))
        return Special(value);
    if (e.count == 1 && e.digits[0] == '0')
        return e.negative ? "-0" : "0";
    // Past the 767 digits a double can have, printf would only add zeros that it then drops.
    const int count = digits < 1 ? 1 : digits > 790 ? 790 : digits;
    // The power of ten of the first significant digit, once rounded.
    int power = e.count - 1 - e.scale;
    Round(e, count);
    if (e.count > count) {
        --e.count;
        ++power;
    }
    while (e.count < count)
        e.digits[e.count++] = '0';
    std::string text;
    if (power >= -4 && power < count) {
        text = Layout(e.negative, e.digits, count, count - 1 - power);
        DropTrailingZeros(text);
        return text;
    }
    text = Layout(e.negative, e.digits, count, count - 1);
    DropTrailingZeros(text);
    const int magnitude = power < 0 ? -power : power;
    char exponent[6] = {'e', power < 0 ? '-' : '+'};
    int at = 2;
    if (magnitude >= 100)
        exponent[at++] = static_cast<char>('0' + magnitude / 100);
    exponent[at++] = static_cast<char>('0' + magnitude / 10 % 10);
    exponent[at++] = static_cast<char>('0' + magnitude % 10);
    return text.append(exponent, static_cast<std::size_t>(at));
}

} // namespace qp
