#include "win32/ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace win32 {

namespace {

// Plain ASCII reads the same in every code page a locale can have; most text this program
// converts is, and skipping the converter makes it cheap.
bool Ascii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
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

std::string ToAnsi(QStringView text)
{
    if (Ascii(text)) {
        std::string out(static_cast<std::size_t>(text.size()), '\0');
        for (qsizetype i = 0; i < text.size(); ++i)
            out[static_cast<std::size_t>(i)] = static_cast<char>(text[i].unicode());
        return out;
    }
    QStringEncoder encode(QStringConverter::System);
    QByteArray bytes = encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromAnsi(std::string_view bytes)
{
    if (Ascii(bytes))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder decode(QStringConverter::System);
    return decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void ToAnsiFixed(QStringView text, char *out, std::size_t width)
{
    std::string bytes = ToAnsi(text);
    std::size_t n = std::min(bytes.size(), width);
    std::memcpy(out, bytes.data(), n);
    std::memset(out + n, 0, width - n);
}

QString FromAnsiFixed(const char *bytes, std::size_t width)
{
    QString text = FromAnsi(std::string_view(bytes, width));
    text.resize(static_cast<qsizetype>(width), QChar(u'\0'));
    return text;
}

} // namespace win32
