// Any text as the target address: it converts, or fails with one of the three conversion
// failures; nothing else may escape. A text that converts to a non-zero address is four parts.
#include "mdlPing.h"
#include "numeric.h"

#include <QString>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        std::int32_t address = mdlPing::DottedQuadToAddress(text);
        if (address != 0 && text.count(u'.') != 3)
            std::abort();
    } catch (const numeric::Error &) {
    }
    return 0;
}
