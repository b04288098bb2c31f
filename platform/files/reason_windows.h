#pragma once
// The system's words for a Windows error code, as the file services tell a failure.
#include "platform/text/text.h"

namespace win32 {

// FormatMessageW's text for `error`, without the line break and the full stop it ends with;
// "error N" where the system has none.
qp::Text SystemReason(unsigned long error); // a DWORD

} // namespace win32
