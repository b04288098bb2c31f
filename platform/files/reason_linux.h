#pragma once
// The system's words for an errno value, as the file services tell a failure.
#include "platform/text/text.h"

namespace win32 {

// strerror's text for `error` ("Permission denied").
qp::Text SystemReason(int error);

} // namespace win32
