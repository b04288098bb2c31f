// The system's words for an error number, shared by the services that read and write files.
#include "platform/files/reason_linux.h"

#include <cstring>

namespace win32 {

qp::Text SystemReason(int error)
{
    return qp::Text::FromUtf8(std::strerror(error));
}

} // namespace win32
