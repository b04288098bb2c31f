// The text caret: it stops blinking once the program has had no input for a while, and blinks
// again at the next key or click, timed through the rest's own timer seam.
#include "platform/toolkit/qt/caret.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using toolkit::CaretRest;

namespace {

// The paint events that reach one widget itself.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// How often `edit` is drawn over `ms` milliseconds, once what was pending has been drawn.
int PaintsOver(QLineEdit &edit, int ms)
{
    QCoreApplication::processEvents();
    PaintCounter counter;
    edit.installEventFilter(&counter);
    QTest::qWait(ms);
    edit.removeEventFilter(&counter);
    return counter.paints;
}

} // namespace

class tst_Caret : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restsAndWakes_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("key") << true;
        QTest::newRow("click") << false;
    }

    void restsAndWakes()
    {
        QFETCH(bool, byKey);
        // A quick blink, so that a short look sees several of them.
        QApplication::setCursorFlashTime(200);
        QWidget top;
        auto *edit = new QLineEdit(QStringLiteral("127.0.0.1"), &top);
        edit->setGeometry(10, 10, 200, 30);
        top.show();
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());

        QList<int> armed;
        CaretRest rest([&armed](int ms) { armed << ms; });
        QCOMPARE(armed, QList<int>{CaretRest::kRestMs});
        QVERIFY(PaintsOver(*edit, 700) >= 3);

        rest.Rest(); // the time without input is up
        QVERIFY(rest.Resting());
        QCOMPARE(PaintsOver(*edit, 700), 0);

        armed.clear();
        if (byKey)
            QTest::keyClick(edit, Qt::Key_End);
        else
            QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(!rest.Resting());
        QVERIFY(!armed.isEmpty());
        QVERIFY(armed.back() == CaretRest::kRestMs);
        QCOMPARE(QApplication::cursorFlashTime(), 200);
        QVERIFY(PaintsOver(*edit, 700) >= 3);
        QCOMPARE(edit->text(), QStringLiteral("127.0.0.1"));
    }
};

QTEST_MAIN(tst_Caret)
#include "tst_caret.moc"
