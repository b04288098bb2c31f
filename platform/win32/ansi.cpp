#include "win32/ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace win32 {

std::string ToAnsi(QStringView text)
{
    QStringEncoder encode(QStringConverter::System);
    QByteArray bytes = encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromAnsi(std::string_view bytes)
{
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
