#include "platform/win32/ansi.h"

#include <algorithm>
#include <cstring>

namespace win32 {

void ToAnsiFixed(std::u16string_view text, char *out, std::size_t width)
{
    // Plain ASCII (a reply's 250 characters, on every echo) reads the same in every code page:
    // it goes straight into place.
    // One pass: narrowed while looked at, and written again below only when it was not ASCII.
    const std::size_t n = std::min(text.size(), width);
    char16_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        seen |= text[i];
        out[i] = static_cast<char>(text[i]);
    }
    for (std::size_t i = n; i < text.size(); ++i)
        seen |= text[i];
    if (seen < 0x80) {
        std::memset(out + n, 0, width - n);
        return;
    }
    std::string bytes = ToAnsi(text);
    const std::size_t m = std::min(bytes.size(), width);
    std::memcpy(out, bytes.data(), m);
    std::memset(out + m, 0, width - m);
}

void FromAnsiFixed(const char *bytes, std::size_t width, char16_t *out)
{
    // Plain ASCII widens in place, as it narrows.
    unsigned char seen = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        seen |= c;
        out[i] = c;
    }
    if (seen < 0x80)
        return;
    qp::Text text = FromAnsi(std::string_view(bytes, width));
    text.Resize(width, u'\0');
    std::memcpy(out, text.data(), width * sizeof(char16_t));
}

} // namespace win32
