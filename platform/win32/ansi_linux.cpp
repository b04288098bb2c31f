#include "platform/win32/ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace win32 {

namespace {

// Plain ASCII reads the same in every code page a locale can have; most text this program
// converts is, and skipping the converter makes it cheap.
bool Ascii(std::u16string_view text)
{
    for (char16_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool Ascii(std::string_view bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string ToAnsi(std::u16string_view text)
{
    if (Ascii(text)) {
        std::string out(text.size(), '\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            out[i] = static_cast<char>(text[i]);
        return out;
    }
    QStringEncoder encode(QStringConverter::System);
    QByteArray bytes = encode(QStringView(text.data(), static_cast<qsizetype>(text.size())));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

qp::Text FromAnsi(std::string_view bytes)
{
    if (Ascii(bytes))
        return qp::Text(std::u16string(bytes.begin(), bytes.end()));
    QStringDecoder decode(QStringConverter::System);
    const QString text = decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return qp::Text(reinterpret_cast<const char16_t *>(text.utf16()),
                    static_cast<std::size_t>(text.size()));
}

} // namespace win32
