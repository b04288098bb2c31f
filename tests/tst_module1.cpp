// The shell wrapper and the banner link: through a faked shell, and once for real on the
// offscreen window with a stand-in opener.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/win32/ansi.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "ui/Module1.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QTest>

using fakes::CallLog;
using OptionalText = std::optional<QString>;
// Lets QVariant hold the optional, which addColumn and QFETCH need for a column of this type.
Q_DECLARE_METATYPE(OptionalText)

class tst_Module1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { CallLog().clear(); }

    void handsEveryArgumentOn_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("document");
        QTest::addColumn<OptionalText>("parameters");
        QTest::addColumn<OptionalText>("directory");
        QTest::addColumn<int>("showCommand");
        QTest::newRow("none given")
            << "Open"
            << "https://quintarel.example/" << OptionalText() << OptionalText() << 1;
        // An argument given as empty text must arrive as an empty string, while an absent one
        // stays absent; the shell request keeps the two apart.
        QTest::newRow("empty is not none")
            << "open"
            << "x" << OptionalText(u""_qs) << OptionalText(u""_qs) << 0;
        QTest::newRow("all given, non-ASCII")
            << "explore" << u"/tmp/Größe ✓"_qs << OptionalText(u"-a \"b c\""_qs)
            << OptionalText(u"/tmp/dir é"_qs) << 3;
    }

    void handsEveryArgumentOn()
    {
        QFETCH(QString, operation);
        QFETCH(QString, document);
        QFETCH(OptionalText, parameters);
        QFETCH(OptionalText, directory);
        QFETCH(int, showCommand);
        fakes::FakeDesktop desktop;
        fakes::FakeShell shell;
        fakes::InstalledShell installed(shell);
        // Converts only a text that is present, so nullopt stays nullopt on its way to the
        // wrapper.
        auto text = [](const OptionalText &t) {
            return t ? std::optional<qp::Text>(toolkit::FromQt(*t)) : std::nullopt;
        };
        Module1::ShellOpenDocument(toolkit::FromQt(operation), toolkit::FromQt(document),
                                   text(parameters), text(directory), showCommand);
        // The two entries are the desktop window query and the shell call, so any further logged
        // call fails the test.
        QCOMPARE(CallLog().size(), std::size_t{2});
        QCOMPARE(fakes::QtCallLog().first(), QString("GetDesktopWindow")); // asked first
        QCOMPARE(shell.requests.size(), std::size_t{1});
        const fakes::ShellRequest &r = shell.requests[0];
        // The expected bytes come from the same ANSI conversion, so the non-ASCII row does not
        // depend on a particular encoding. A plain QString argument turns into a filled optional.
        auto ansi = [](const OptionalText &t) {
            return t ? std::optional<std::string>(win32::ToAnsi(toolkit::FromQt(*t).View()))
                     : std::nullopt;
        };
        QCOMPARE(r.owner, desktop.desktop);
        QCOMPARE(r.operation, ansi(operation));
        QCOMPARE(r.file, ansi(document));
        QCOMPARE(r.parameters, ansi(parameters));
        QCOMPARE(r.directory, ansi(directory));
        QCOMPARE(r.showCommand, showCommand);
    }

    // Success, a missing association and zero must all look the same to the caller: one request,
    // no retry and no message box.
    void resultIsNotLookedAt_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("started") << win32::kShellExecuteStarted;
        QTest::newRow("no association") << win32::SE_ERR_NOASSOC;
        QTest::newRow("zero") << 0;
    }

    void resultIsNotLookedAt()
    {
        QFETCH(int, result);
        fakes::FakeShell shell;
        shell.results = {result};
        fakes::InstalledShell installed(shell);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes installedBoxes(boxes);
        Module1::ShellOpenDocument(u"Open", u"https://quintarel.example/", std::nullopt,
                                   std::nullopt, 1);
        QCOMPARE(shell.requests.size(), std::size_t{1});
        QVERIFY(boxes.boxes.empty());
    }

    void doubleClickOnTheRealWindow_data()
    {
        QTest::addColumn<bool>("pinging");
        QTest::newRow("idle") << false;
        QTest::newRow("pinging") << true;
    }

    // Checks the whole path from a double click on the picture to a started opener process, and
    // that the click leaves a running or idle ping session as it was.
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
        // One click and one timer tick put the form into its running state before the double
        // click.
        if (pinging) {
            f.Command1_Click(); // localhost, resolved for real without DNS
            f.Timer1_Timer();
        }
        QTest::mouseDClick(Widget(f.Image1), Qt::LeftButton, {}, QPoint(30, 20));
        // The opener is a separate process, so its start is polled for while events are processed
        // rather than expected at once.
        QTRY_COMPARE(opener.Starts().size(), std::size_t{1});
        QCOMPARE(opener.Starts()[0].arguments,
                 QStringList{QString::fromUtf16(frmPing::HomePageAddress)});
        QTest::qWait(200); // a second start would have shown by now
        QCOMPARE(opener.Starts().size(), std::size_t{1});
        // Opening the page must neither stop a running session nor start an idle one; the timer
        // and the button caption both show which state holds.
        QCOMPARE(f.Timer1.Enabled(), pinging);
        QCOMPARE(f.Command1.Caption(), QString(pinging ? "&Stop" : "&Ping"));
        // The started child must also be reaped; this may happen a little after its start, hence
        // the polling.
        QTRY_COMPARE(fakes::ZombieChildren(), 0);
    }
};

// The real form needs a QApplication, which this macro creates; the guiless variant would not do
// for widgets.
QTEST_MAIN(tst_Module1)
#include "tst_module1.moc"
