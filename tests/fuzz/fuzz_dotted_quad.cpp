// Any text as the target address: it converts, or fails with one of the three conversion
// failures; nothing else may escape. A text that converts to a non-zero address is four parts.
#include "net/mdlPing.h"
#include "net/numeric.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// The address of a text of digits and dots only, worked out the plain way: four parts, none
// empty, each a whole number below 2^31, its low eight bits a byte. None where the conversion
// must fail or give 0.
std::optional<std::uint32_t> Reference(const qp::Text &text)
{
    std::vector<unsigned long long> parts(1, 0);
    std::vector<bool> empty(1, true);
    for (char16_t c : text) {
        if (c == u'.') {
            parts.push_back(0);
            empty.push_back(true);
        } else if (c >= u'0' && c <= u'9') {
            if (parts.back() <= 2147483647ULL)
                parts.back() = parts.back() * 10 + (c - u'0');
            empty.back() = false;
        } else {
            return std::nullopt;
        }
    }
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (empty[i] || parts[i] > 2147483647ULL)
            return std::nullopt;
        address |= std::uint32_t(parts[i] & 255) << (8 * i);
    }
    return address;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const qp::Text text =
        qp::Text::FromUtf8(std::string_view(reinterpret_cast<const char *>(data), size));
    // Digits and dots alone convert as plain arithmetic says, without a failure.
    const std::optional<std::uint32_t> expected = Reference(text);
    try {
        std::int32_t address = mdlPing::DottedQuadToAddress(text);
        if (address != 0 && std::count(text.begin(), text.end(), u'.') != 3)
            std::abort();
        if (expected && std::uint32_t(address) != *expected)
            std::abort();
    } catch (const numeric::Error &) {
        if (expected)
            std::abort();
    }
    return 0;
}
