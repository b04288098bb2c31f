#include "platform/win32/ansi.h"

namespace win32 {

// Plain ASCII reads the same in every code page a locale can have; most text this program
// converts is (a reply's 250 characters on every echo), so it is copied in one pass that also
// tells whether it was, and only otherwise converted.
std::string ToAnsi(std::u16string_view text)
{
    std::string out(text.size(), '\0');
    char16_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        seen |= text[i];
        out[i] = static_cast<char>(text[i]);
    }
    if (seen < 0x80)
        return out;
    return qp::Text(text).ToUtf8();
}

qp::Text FromAnsi(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    unsigned char seen = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        seen |= c;
        out[i] = c;
    }
    if (seen < 0x80)
        return qp::Text(std::move(out));
    return qp::Text::FromUtf8(bytes);
}

} // namespace win32
