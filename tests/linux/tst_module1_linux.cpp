// The banner link for real: the offscreen window, the real shell and a stand-in opener. The
// wrapper's own cases, through a faked shell, are in the suite both builds run.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QTest>

using fakes::CallLog;

class tst_Module1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { CallLog().clear(); }

    void doubleClickOnTheRealWindow_data()
    {
        QTest::addColumn<bool>("pinging");
        QTest::newRow("idle") << false;
        QTest::newRow("pinging") << true;
    }

    void doubleClickOnTheRealWindow()
    {
        // Real shell, real opener search on PATH, offscreen window; the echo is faked so the
        // session needs no network.
        QFETCH(bool, pinging);
        fakes::StandInOpener opener;
        fakes::FakeIcmp icmp;
        fakes::InstalledIcmp installedIcmp(icmp);
        frmPing f;
        f.Form().Show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(f.Form())));
        if (pinging) {
            f.Command1_Click(); // localhost, resolved for real without DNS
            f.Timer1_Timer();
        }
        QTest::mouseDClick(Widget(f.Image1), Qt::LeftButton, {}, QPoint(30, 20));
        QTRY_COMPARE(opener.Starts().size(), std::size_t{1});
        QCOMPARE(opener.Starts()[0].arguments,
                 QStringList{QString::fromUtf16(frmPing::HomePageAddress)});
        QTest::qWait(200); // a second start would have shown by now
        QCOMPARE(opener.Starts().size(), std::size_t{1});
        QCOMPARE(f.Timer1.Enabled(), pinging);
        QCOMPARE(f.Command1.Caption(), QString(pinging ? "&Stop" : "&Ping"));
        QTRY_COMPARE(fakes::ZombieChildren(), 0);
    }
};

QTEST_MAIN(tst_Module1)
#include "tst_module1_linux.moc"
