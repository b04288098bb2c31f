// The program's text at the Qt backend's edge: the units cross unchanged both ways, and what
// the text type calls a blank is what Qt calls one, so an address part reads as it did.
#include "platform/toolkit/qt/text_qt.h"

#include <QTest>

class tst_TextQt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blanksAreQtsBlanks()
    {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const auto unit = char16_t(c);
            if (qp::Text::IsSpace(unit) != QChar(unit).isSpace())
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(unsigned(c), 4, 16, QChar(u'0'))));
        }
    }

    void trimmedAsQtTrims_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QString("10");
        QTest::newRow("ASCII blanks") << QString(" \t10\r\n");
        QTest::newRow("Unicode blanks") << QString(u"\u3000\u00A01 0\u2029\u0085"_qs);
        QTest::newRow("only blanks") << QString(u" \u2028 "_qs);
        QTest::newRow("zero-width space stays") << QString(u"\u200B10\u200B"_qs);
        QTest::newRow("empty") << QString();
    }

    void trimmedAsQtTrims()
    {
        QFETCH(QString, text);
        QCOMPARE(toolkit::ToQt(toolkit::FromQt(text).Trimmed()), text.trimmed());
    }

    void unitsCrossUnchanged()
    {
        QString text = u"Größe ✓ \U0001F600"_qs;
        text += QChar(char16_t(0xD800)); // a lone surrogate too
        text += QChar(u'\0');
        const qp::Text ours = toolkit::FromQt(text);
        QCOMPARE(ours.size(), std::size_t(text.size()));
        QCOMPARE(toolkit::ToQt(ours), text);
        QCOMPARE(ours.ToUtf8(), std::string("Gr\xC3\xB6\xC3\x9F"
                                            "e \xE2\x9C\x93 \xF0\x9F\x98\x80\xEF\xBF\xBD",
                                            19) +
                                    std::string(1, '\0'));
    }
};

QTEST_APPLESS_MAIN(tst_TextQt)
#include "tst_textqt.moc"
