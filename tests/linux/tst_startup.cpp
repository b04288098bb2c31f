// The program's start-up as main runs it, offscreen: a host on the command line starts a
// session once the window is up, just as typing it and pressing Ping does, and closing the
// window ends the program with status 0.
#include "app/Startup.h"
#include "net/mdlPing.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "ui/frmPing.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace win32;

namespace {

// What a session shows, and what it took to get there.
struct Seen {
    QString caption, text, target, firstLine;
    int lines = 0;
    bool listShown = false;
    QStringList calls;
    std::vector<fakes::Box> boxes;
};

Seen Look(frmPing &w, const fakes::MessageRecorder &boxes)
{
    Seen s;
    s.caption = toolkit::ToQt(w.Command1.Caption());
    s.text = toolkit::ToQt(w.Text1.Text());
    s.target = toolkit::ToQt(w.TargetAddress);
    s.lines = w.List1.ListCount();
    s.firstLine = s.lines > 0 ? toolkit::ToQt(w.List1.Item(0)) : QString();
    s.listShown = Widget(w.List1)->isVisible();
    s.calls = fakes::QtCallLog();
    s.boxes = boxes.boxes;
    return s;
}

// Runs the start-up with `host` until `done` holds (or ten seconds pass), looks, then closes
// the window as a user would. Returns the program's exit status.
int RunUntil(toolkit::Application &app, const std::optional<std::string> &host,
             const std::function<bool(frmPing &)> &done, const fakes::MessageRecorder &boxes,
             Seen &seen, bool &timedOut)
{
    Startup startup(host);
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    timedOut = false;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *window = Widget(startup.window.Form());
        if (!window->isVisible())
            return;
        const bool over = clock.elapsed() > 10000;
        if (!done(startup.window) && !over)
            return;
        timedOut = over;
        seen = Look(startup.window, boxes);
        poll.stop();
        window->close();
    });
    poll.start(5);
    return startup.Run(app);
}

toolkit::Application *theApp = nullptr;

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        fakes::CallLog().clear();
        mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;
    }

    // The real lookup of dotted text and real echoes to loopback: lines come, the button
    // reads "&Stop", and closing the window mid-session is a clean end.
    void aHostStartsASession()
    {
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes installed(boxes);
        Seen seen;
        bool timedOut = false;
        const int status = RunUntil(
            *theApp, std::string("127.0.0.1"), [](frmPing &w) { return w.List1.ListCount() >= 2; },
            boxes, seen, timedOut);
        QVERIFY2(!timedOut, "no second line within ten seconds");
        QCOMPARE(status, 0);
        QCOMPARE(seen.caption, u"&Stop"_qs);
        QCOMPARE(seen.text, u"127.0.0.1"_qs);
        QCOMPARE(seen.target, u"127.0.0.1"_qs);
        QVERIFY(seen.listShown);
        QVERIFY(seen.boxes.empty());
        QVERIFY2(seen.firstLine.startsWith(u"Reply from 127.0.0.1\t"_qs),
                 qPrintable(seen.firstLine));
        if (fakes::IcmpAvailable())
            QVERIFY2(seen.firstLine.endsWith(u"\t[ ip success ]"_qs), qPrintable(seen.firstLine));
    }

    // Without a host the window waits with its default host, as it always has.
    void withoutAHostTheWindowWaits()
    {
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes installed(boxes);
        fakes::FakeResolver resolver;
        fakes::InstalledResolver installedResolver(resolver);
        Seen seen;
        bool timedOut = false;
        QElapsedTimer shown;
        const int status = RunUntil(
            *theApp, std::nullopt,
            [&](frmPing &) {
                if (!shown.isValid())
                    shown.start();
                return shown.elapsed() > 300; // long past the moment a host would be typed
            },
            boxes, seen, timedOut);
        QVERIFY(!timedOut);
        QCOMPARE(status, 0);
        QCOMPARE(seen.caption, u"&Ping"_qs);
        QCOMPARE(seen.text, QString::fromUtf16(frmPing::kDefaultHost));
        QCOMPARE(seen.lines, 0);
        QVERIFY(!seen.listShown);
        QVERIFY(resolver.queries.empty());
        QVERIFY(seen.boxes.empty());
    }

    // The host from the command line and the same host typed into the box and Ping clicked:
    // the same lookup, the same boxes, the same first line. Resolver and echoes faked.
    void theSameAsTyping_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("dotted") << u"127.0.0.1"_qs;
        QTest::newRow("the default host") << u"localhost"_qs;
        QTest::newRow("a name afar") << u"far.example"_qs;
        QTest::newRow("a name no one knows") << u"no.such.example"_qs;
        QTest::newRow("blanks around") << u" 127.0.0.1 "_qs;
        QTest::newRow("a dash first") << u"-1"_qs;
        QTest::newRow("non-ASCII") << u"b\u00fccher.example"_qs;
    }

    void theSameAsTyping()
    {
        QFETCH(QString, host);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes installedBoxes(boxes);
        fakes::FakeResolver resolver;
        resolver.lookup = fakes::KnownNames;
        fakes::InstalledResolver installedResolver(resolver);
        fakes::FakeIcmp icmp;
        icmp.scripts = {fakes::Reply(0, 3), fakes::Reply(0, 3)};
        fakes::InstalledIcmp installedIcmp(icmp);

        Seen fromCommandLine;
        bool timedOut = false;
        const int status = RunUntil(
            *theApp, host.toLocal8Bit().toStdString(),
            [](frmPing &w) { return w.List1.ListCount() >= 1; }, boxes, fromCommandLine, timedOut);
        QVERIFY(!timedOut);
        QCOMPARE(status, 0);

        fakes::CallLog().clear();
        boxes.boxes.clear();
        icmp.scripts = {fakes::Reply(0, 3), fakes::Reply(0, 3)};
        mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;
        frmPing typed;
        typed.Form().Show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(typed.Form())));
        QTest::keyClick(Widget(typed.Text1), Qt::Key_A, Qt::ControlModifier);
        for (QChar c : host) // each key as its text, non-ASCII letters included
            QTest::sendKeyEvent(QTest::Click, Widget(typed.Text1), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        QCOMPARE(typed.Text1.Text(), host);
        QTest::mouseClick(Widget(typed.Command1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(typed.List1.ListCount() >= 1, 10000);
        const Seen byHand = Look(typed, boxes);
        Widget(typed.Form())->hide();

        QCOMPARE(fromCommandLine.text, host);
        QCOMPARE(fromCommandLine.caption, u"&Stop"_qs);
        QCOMPARE(fromCommandLine.text, byHand.text);
        QCOMPARE(fromCommandLine.caption, byHand.caption);
        QCOMPARE(fromCommandLine.target, byHand.target);
        QCOMPARE(fromCommandLine.firstLine, byHand.firstLine);
        QCOMPARE(fromCommandLine.listShown, byHand.listShown);
        QCOMPARE(fromCommandLine.calls, byHand.calls);
        QCOMPARE(fromCommandLine.boxes.size(), byHand.boxes.size());
        for (std::size_t i = 0; i < byHand.boxes.size(); ++i) {
            QCOMPARE(fromCommandLine.boxes[i].prompt, byHand.boxes[i].prompt);
            QCOMPARE(fromCommandLine.boxes[i].style, byHand.boxes[i].style);
            QCOMPARE(fromCommandLine.boxes[i].title, byHand.boxes[i].title);
        }
        // The rows tell apart: a failed lookup is told in a box, a good one is not.
        const bool fails = fromCommandLine.target.isEmpty();
        QCOMPARE(fromCommandLine.boxes.empty(), !fails);
    }
};

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv, {qp::Text(frmPing::kBanner)});
    theApp = &app;
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
