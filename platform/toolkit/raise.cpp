// The toolkit's guard around every handler, the same for both backends.
#include "platform/toolkit/toolkit.h"
#include "platform/win32/ansi.h"

#include <exception>

namespace toolkit {

void Raise(const Handler &handler)
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception &e) {
        // What the library says is in the system's code page.
        MsgBox(u"Run-time error: " + win32::FromAnsi(e.what()) + u".", vbExclamation);
    } catch (...) {
        MsgBox(u"Run-time error.", vbExclamation);
    }
}

} // namespace toolkit
