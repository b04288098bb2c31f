#pragma once
// The integer types of the 32-bit Windows interfaces this program was written against.
#include "platform/win32/ptr32.h" // PTR32, which the records use

#include <cstdint>

namespace win32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using IPAddr = std::uint32_t; // IPv4 address, network byte order in memory

using HANDLE = void *;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

} // namespace win32
