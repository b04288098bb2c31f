// The ANSI conversions over the system's code page, for the preview program only: the layer's
// own Windows side takes their place in quintarel-ping.exe.
#include "platform/win32/ansi.h"

#include <algorithm>

// Last: its macros would rewrite our own names above.
#include <windows.h>

namespace win32 {

std::string ToAnsi(std::u16string_view text)
{
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int n =
        WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

qp::Text FromAnsi(std::string_view bytes)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(std::size_t(std::max(n, 0)), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()),
                            reinterpret_cast<wchar_t *>(out.data()), n);
    return qp::Text(std::move(out));
}

void ToAnsiFixed(std::u16string_view text, char *out, std::size_t width)
{
    const std::string bytes = ToAnsi(text);
    std::fill_n(out, width, '\0');
    std::copy_n(bytes.begin(), std::min(width, bytes.size()), out);
}

qp::Text FromAnsiFixed(const char *bytes, std::size_t width)
{
    qp::Text text = FromAnsi(std::string_view(bytes, width));
    text.Resize(width, u'\0');
    return text;
}

} // namespace win32
