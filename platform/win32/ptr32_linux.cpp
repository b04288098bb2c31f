/*
 * Gives pointers 32-bit tokens from a per-thread ring of 4096 slots, where a new token evicts the
 * one 4096 before it.
 */
#include "platform/win32/ptr32.h"

#include <array>

namespace win32 {
namespace {

constexpr std::uint32_t kSlots = 4096;

struct Slot {
    PTR32 token = 0;
    const void *pointer = nullptr;
};

struct Table {
    std::array<Slot, kSlots> slots{};
    PTR32 next = 1;
};

thread_local Table table;

} // namespace

PTR32 MakePtr32(const void *p)
{
    if (!p)
        return 0;
    PTR32 token = table.next++;
    if (table.next == 0)
        table.next = 1;
    // Token 4097 lands in slot 1 over token 1, which then resolves to nullptr.
    table.slots[token % kSlots] = Slot{token, p};
    return token;
}

void *ResolvePtr32(PTR32 token)
{
    if (token == 0)
        return nullptr;
    Slot const &s = table.slots[token % kSlots];
    return s.token == token ? const_cast<void *>(s.pointer) : nullptr;
}

} // namespace win32
