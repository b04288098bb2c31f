// The system's words for an error code, shared by the services that read and write files.
#include "platform/files/reason_windows.h"

// Last: its macros would rewrite our own names above.
#include <windows.h>

namespace win32 {

qp::Text SystemReason(unsigned long error)
{
    wchar_t *text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    qp::Text reason = n && text ? qp::Text(reinterpret_cast<const char16_t *>(text), n)
                                : u"error " + qp::Text::Number(static_cast<long long>(error));
    if (text)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' ||
                               reason.back() == u' ' || reason.back() == u'.'))
        reason.Chop(1);
    return reason;
}

} // namespace win32
