#pragma once
// The pointers that the 32-bit records carry in four bytes.
#include <cstdint>

namespace win32 {

// A pointer as the 32-bit records store it. On Linux this process is 64-bit, so a record field
// of four bytes cannot hold a real address; it holds a token that ResolvePtr32 turns back into
// one on the thread that made it. On Windows it is the address itself.
using PTR32 = std::uint32_t;

// Registers p on the calling thread and gives its 32-bit token (0 for nullptr). Tokens are
// recycled after many registrations, so like the records that carry them they are short-lived.
PTR32 MakePtr32(const void *p);
// The pointer behind a token of this thread, or nullptr for 0, a stale or a foreign token.
void *ResolvePtr32(PTR32 token);

} // namespace win32
