#include "platform/win32/tickcount.h"

namespace win32 {

std::uint64_t WidenTickCount(std::uint32_t now, std::atomic<std::uint64_t> &latest)
{
    std::uint64_t seen = latest.load();
    for (;;) {
        std::uint64_t wide = now;
        if (seen != 0) {
            // How far the count moved since, modulo its wrap: behind is another thread that
            // read the count a little earlier, and the answer never goes back.
            const auto ahead = std::int32_t(now - std::uint32_t(seen));
            if (ahead <= 0)
                return seen;
            wide = seen + std::uint64_t(ahead);
        }
        if (latest.compare_exchange_weak(seen, wide))
            return wide;
    }
}

} // namespace win32
