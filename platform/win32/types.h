#pragma once
// The integer types of the 32-bit Windows interfaces this program was written against.
#include <cstdint>

namespace win32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using IPAddr = std::uint32_t; // IPv4 address, network byte order in memory

// A pointer as the 32-bit records store it. On Linux this process is 64-bit, so a record field
// of four bytes cannot hold a real address; it holds a token that ResolvePtr32 turns back into
// one on the thread that made it. On Windows it is the address itself.
using PTR32 = std::uint32_t;

// Registers p on the calling thread and gives its 32-bit token (0 for nullptr). Tokens are
// recycled after many registrations, so like the records that carry them they are short-lived.
PTR32 MakePtr32(const void *p);
// The pointer behind a token of this thread, or nullptr for 0, a stale or a foreign token.
void *ResolvePtr32(PTR32 token);

using HANDLE = void *;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

} // namespace win32
