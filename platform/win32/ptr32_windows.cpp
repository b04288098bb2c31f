#include "platform/win32/ptr32.h"

#include <cstdint>

namespace win32 {

// A 32-bit process: the record's four bytes hold the pointer itself, as the system writes it.
static_assert(sizeof(void *) == sizeof(PTR32));

PTR32 MakePtr32(const void *p)
{
    return static_cast<PTR32>(reinterpret_cast<std::uintptr_t>(p));
}

void *ResolvePtr32(PTR32 token)
{
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(token));
}

} // namespace win32
