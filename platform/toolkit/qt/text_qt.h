#pragma once
// The program's text to Qt's and back, at the Qt backend's edge: both are UTF-16, so the units
// go across unchanged.
#include "platform/text/text.h"

#include <QString>

namespace toolkit {

inline QString ToQt(const qp::Text &text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline qp::Text FromQt(const QString &text)
{
    return qp::Text(reinterpret_cast<const char16_t *>(text.utf16()),
                    static_cast<std::size_t>(text.size()));
}

} // namespace toolkit
