#include "platform/win32/ansi.h"

#include <algorithm>
#include <cstring>

namespace win32 {

void ToAnsiFixed(std::u16string_view text, char *out, std::size_t width)
{
    std::string bytes = ToAnsi(text);
    std::size_t n = std::min(bytes.size(), width);
    std::memcpy(out, bytes.data(), n);
    std::memset(out + n, 0, width - n);
}

qp::Text FromAnsiFixed(const char *bytes, std::size_t width)
{
    qp::Text text = FromAnsi(std::string_view(bytes, width));
    text.Resize(width, u'\0');
    return text;
}

} // namespace win32
