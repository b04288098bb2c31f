#pragma once
// What each backend does for the wait cursor, whose counting the two share (waitcursor.cpp).

namespace toolkit::pointer {

// Shows the wait cursor over the program's windows, or gives each window its own pointer back.
// Called only when the state changes.
void ShowWait(bool shown);

// Whether the wait cursor is shown now.
bool Waiting();

} // namespace toolkit::pointer
