#pragma once
// What only the Linux user32 has: the toolkit's windows register here for the messages sent to
// their handles, which the real Windows delivers to its own windows.
#include "platform/win32/user32.h"

namespace win32 {

// What a window of the toolkit does with a message sent to its handle.
class WindowProcedure
{
public:
    virtual ~WindowProcedure() = default;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// A handle for `window`, valid until UnregisterWindow.
HWND RegisterWindow(WindowProcedure *window);
void UnregisterWindow(HWND hWnd);

} // namespace win32
