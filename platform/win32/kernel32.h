#pragma once
#include <cstddef>

namespace win32 {

// A plain copy; the regions must not overlap in a way memmove would not allow.
void RtlMoveMemory(void *destination, const void *source, std::size_t length);

} // namespace win32
