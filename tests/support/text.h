#pragma once
// The program's text beside Qt's in QtTest suites: compared with a QString and printed the
// way QCOMPARE prints one, so that a failure shows both texts.
#include "platform/toolkit/qt/text_qt.h"

#include <QTest>

namespace qp {

inline bool operator==(const Text &text, const QString &other)
{
    return toolkit::ToQt(text) == other;
}

inline char *toString(const Text &text)
{
    return QTest::toString(toolkit::ToQt(text));
}

} // namespace qp
