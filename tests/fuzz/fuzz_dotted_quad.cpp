// Any text as the target address: it converts, or fails with one of the three conversion
// failures; nothing else may escape. A text that converts to a non-zero address is four parts.
#include "net/mdlPing.h"
#include "net/numeric.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const qp::Text text =
        qp::Text::FromUtf8(std::string_view(reinterpret_cast<const char *>(data), size));
    try {
        std::int32_t address = mdlPing::DottedQuadToAddress(text);
        if (address != 0 && std::count(text.begin(), text.end(), u'.') != 3)
            std::abort();
    } catch (const numeric::Error &) {
    }
    return 0;
}
