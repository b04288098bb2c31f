#pragma once
// The program's text: UTF-16 code units, as the window and the Windows calls keep it. Only the
// operations the modules use; each toolkit backend converts at its own edge.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qp {

class Text
{
public:
    using value_type = char16_t;
    using const_iterator = std::u16string::const_iterator;
    static constexpr std::size_t npos = std::u16string::npos;

    Text() = default;
    Text(const char16_t *text) : units_(text) {}
    Text(std::u16string_view text) : units_(text) {}
    Text(std::u16string text) : units_(std::move(text)) {}
    Text(const char16_t *units, std::size_t count) : units_(units, count) {}
    Text(std::size_t count, char16_t unit) : units_(count, unit) {}

    // UTF-8 both ways; a byte that starts no valid sequence reads as U+FFFD, a lone
    // surrogate writes as U+FFFD.
    static Text FromUtf8(std::string_view bytes);
    std::string ToUtf8() const;

    // Decimal, with a minus sign for a negative number.
    static Text Number(long long number);
    // In `base` (2 to 36), digits past 9 as capital letters.
    static Text Number(unsigned long long number, int base);
    // The text as a whole number in `base` (2 to 36, letters of either case), or 0 with `ok`
    // false when it is empty, a unit is not a digit of that base or the value passes 32 bits.
    std::uint32_t ToUInt(bool *ok, int base = 10) const;

    std::size_t size() const { return units_.size(); }
    bool empty() const { return units_.empty(); }
    const char16_t *data() const { return units_.data(); }
    char16_t operator[](std::size_t index) const { return units_[index]; }
    char16_t front() const { return units_.front(); }
    char16_t back() const { return units_.back(); }
    const_iterator begin() const { return units_.begin(); }
    const_iterator end() const { return units_.end(); }
    std::u16string_view View() const { return units_; }
    const std::u16string &Units() const { return units_; }

    // Out of range asks are cut to what there is, never a failure.
    Text Left(std::size_t count) const;
    Text Mid(std::size_t position, std::size_t count = npos) const;
    Text Right(std::size_t count) const;
    // The first `unit` at or after `from`, or npos.
    std::size_t IndexOf(char16_t unit, std::size_t from = 0) const;
    bool StartsWith(std::u16string_view prefix) const;
    // Without the blanks at either end (spaces, tabs, line breaks and the other Unicode spaces).
    Text Trimmed() const;
    Text ToUpper() const; // ASCII letters only
    // Fit for a title, a notification or a file name: without control characters (C0, DEL,
    // C1), line and paragraph separators, or the bidirectional marks, embeddings, overrides and
    // isolates, which could hide or reverse the text around them.
    Text Printable() const;
    void Chop(std::size_t count);
    void Resize(std::size_t count, char16_t fill = u'\0');

    // A space, tab, line break or any other character of Unicode's separator classes.
    static bool IsSpace(char16_t unit);

    Text &operator+=(const Text &other)
    {
        units_ += other.units_;
        return *this;
    }
    Text &operator+=(char16_t unit)
    {
        units_ += unit;
        return *this;
    }
    friend Text operator+(Text a, const Text &b) { return a += b; }
    friend Text operator+(Text a, char16_t b) { return a += b; }
    friend Text operator+(Text a, const char16_t *b) { return a += Text(b); }
    friend Text operator+(const char16_t *a, const Text &b) { return Text(a) += b; }
    friend bool operator==(const Text &, const Text &) = default;
    friend bool operator<(const Text &a, const Text &b) { return a.units_ < b.units_; }
    friend bool operator==(const Text &a, const char16_t *b) { return a.units_ == b; }

private:
    std::u16string units_;
};

} // namespace qp
