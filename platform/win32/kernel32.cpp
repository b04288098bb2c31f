#include "win32/kernel32.h"

#include <cstring>

namespace win32 {

void RtlMoveMemory(void *destination, const void *source, std::size_t length)
{
    if (length)
        std::memmove(destination, source, length);
}

} // namespace win32
