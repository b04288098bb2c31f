#include "platform/win32/ansi.h"

#include <algorithm>
#include <string>
#include <utility>

// Last: its macros would rewrite our own names above.
#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the system's wide text is UTF-16");

namespace win32 {

// The system's own conversions, in the code page the system calls ANSI. A character the code
// page lacks becomes its default character.
std::string ToAnsi(std::u16string_view text)
{
    if (text.empty())
        return {};
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

qp::Text FromAnsi(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const int length = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(std::max(size, 0)), u'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length,
                              reinterpret_cast<wchar_t *>(out.data()), size);
    return qp::Text(std::move(out));
}

} // namespace win32
