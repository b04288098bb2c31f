// The main window, offscreen, with the sockets, the ICMP library and the message boxes faked.
#include "net/mdlPing.h"
#include "platform/toolkit/qt/lineview.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/win32/icmp_permission.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/user32.h"
#include "platform/win32/winsock.h"
#include "tests/support/fakes.h"
#include "tests/support/hover_qt.h"
#include "tests/support/text.h"
#include "tests/support/window.h"
#include "ui/frmPing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QtMath>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using fakes::CallLog;
using fakes::InstalledSocketFactory;
using toolkit::FromQt;
using toolkit::ToQt;

using fakes::Hover;

namespace {

// Casts without a check, so it holds only while List1 is backed by a scroll area. The tests need
// this view of it for the viewport, the scroll bar and the focus; where they hover a line they
// cast the same widget to toolkit::LineView instead.
QAbstractScrollArea *ListOf(frmPing &f)
{
    return static_cast<QAbstractScrollArea *>(Widget(f.List1));
}
int Lines(frmPing &f)
{
    return f.List1.ListCount();
}
QLineEdit *EditOf(frmPing &f)
{
    return static_cast<QLineEdit *>(Widget(f.Text1));
}
QPushButton *ButtonOf(frmPing &f)
{
    return static_cast<QPushButton *>(Widget(f.Command1));
}

using fakes::Reply;

// The label drawn at `ratio` device pixels to the window pixel; with `text`, a plain label of
// the same place and colours showing that text instead, without any access key.
QImage Render(QLabel &label, double ratio, const QString &text = {})
{
    // A child of the label's own parent, so it can take over the same geometry. It is a local that
    // is never shown, and it leaves the window again when the function returns.
    QLabel plain(label.parentWidget());
    QLabel *drawn = &label;
    // Tests for null, not for empty: the default argument is a null string and draws the label
    // itself, while an empty but non-null text would still draw the plain copy.
    if (!text.isNull()) {
        plain.setGeometry(label.geometry());
        plain.setPalette(label.palette());
        plain.setAutoFillBackground(label.autoFillBackground());
        plain.setFrameStyle(label.frameStyle());
        plain.setAlignment(label.alignment());
        plain.setText(text);
        drawn = &plain;
    }
    // QSize times a double rounds each side to the nearest pixel: Label1's 115 x 17 at a ratio of
    // 1.5 is 172.5 x 25.5, which gives an image of 173 x 26.
    QImage image(label.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels. With a fixed fill, a pixel that painting leaves
    // alone is the same in two renderings and is not taken for a difference.
    image.fill(Qt::black);
    drawn->render(&image);
    // The ratio matters only while painting, where it scales the label up to fill the image.
    // Callers then index the result by device pixel.
    image.setDevicePixelRatio(1.0);
    return image;
}

// The rectangle of the pixels that `drawn` adds to the same caption drawn `plain`.
QRect UnderlineIn(const QImage &drawn, const QImage &plain)
{
    // Starts null and grows by one-pixel rectangles, so equal images give an empty rectangle. Both
    // images must have the same size, as the loops run over that of `drawn`. Differences at (3,
    // 14) and (6, 14) give left 3, right 6 and height 1.
    QRect added;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != plain.pixel(x, y))
                added |= QRect(x, y, 1, 1);
    return added;
}

// Refuses the kinds it is told to, with that errno; gives a descriptor of /dev/null for the
// others, so a test can see that each one it gave was closed again.
class ScriptedSocketFactory final : public win32::IcmpSocketFactory
{
public:
    // Zero in either field means that this kind of socket is granted.
    int datagramErrno = 0;
    int rawErrno = 0;
    QList<win32::IcmpSocketKind> asked;
    // Descriptors handed out, kept only as numbers to look up afterwards: whoever asked for a
    // socket has to close it, and this class never does.
    std::vector<int> given;

    int Open(win32::IcmpSocketKind kind) override
    {
        // Recorded before the decision, so a refused request counts as asked too.
        asked << kind;
        int refuse = kind == win32::IcmpSocketKind::Datagram ? datagramErrno : rawErrno;
        if (refuse) {
            // Fails as the system's own calls do, with -1 and the reason in errno, so the code
            // under test can tell a missing permission from, say, a lack of descriptors.
            errno = refuse;
            return -1;
        }
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        given.push_back(fd);
        return fd;
    }
};

} // namespace

using Replies = QList<QPair<int, int>>; // status, milliseconds

// Each test drives a window held by the fixture. `sockets` and `icmp` script what the network
// answers, Tick sends one echo with a given reply, and Shown gives the window on screen, while
// `*window` is used where it need not be shown. The tests then read the result from the real Qt
// widgets, from the controls' own properties and from mdlPing's count. Two tests leave this
// pattern: one puts the real ICMP and sockets layers back for its length, and one runs the
// application's event loop until the window closes.
class tst_frmPing : public QObject, protected fakes::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every test function and again before every row of its data, and
    // cleanup after each, so set-up done here is repeated for each row.
    void init() { SetUpWindow(); }
    void cleanup() { TearDownWindow(); }

    void startState()
    {
        frmPing &f = Shown();
        QWidget *form = Widget(f.Form());
        QCOMPARE(form->windowTitle(), QString("Ping - Quintarel"));
        QCOMPARE(form->size(), QSize(443, 347));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->palette().color(QPalette::Window), QColor(13, 3, 97));
        // The icon resource holds the window's two images and Explorer's two larger ones; the
        // window has each drawing once, once it is drawn.
        QCOMPARE(QIcon(u":/quintarel-ping/icon.ico"_qs).availableSizes(),
                 (QList<QSize>{{32, 32}, {16, 16}, {48, 48}, {256, 256}}));
        QTRY_VERIFY(!form->windowIcon().isNull());
        QCOMPARE(form->windowIcon().availableSizes(),
                 (QList<QSize>{{32, 32}, {16, 16}, {48, 48}, {256, 256}}));

        // The list starts hidden, which is why tests that need it without a ping call SetVisible
        // themselves.
        QVERIFY(!ListOf(f)->isVisible());
        QVERIFY(ButtonOf(f)->isDefault());
        QCOMPARE(QApplication::focusWidget(), EditOf(f));
        QCOMPARE(EditOf(f)->selectedText(), QString("localhost"));
    }

    // Each rectangle is x, y, width and height in pixels, relative to the control's parent. List1
    // has its place here although it is hidden at the start, since a hidden widget keeps its
    // geometry.
    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("Label1") << "Label1" << QRect(16, 62, 115, 17);
        QTest::newRow("Text1") << "Text1" << QRect(140, 60, 185, 21);
        QTest::newRow("Command1") << "Command1" << QRect(336, 58, 93, 23);
        QTest::newRow("List1") << "List1" << QRect(12, 92, 417, 225);
        QTest::newRow("lblPerformance") << "lblPerformance" << QRect(20, 328, 189, 17);
        QTest::newRow("lblAverage") << "lblAverage" << QRect(316, 326, 117, 19);
        QTest::newRow("Image1") << "Image1" << QRect(12, 4, 350, 50);
    }

    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, pixels);
        frmPing &f = *window;
        std::map<QString, toolkit::Control *> controls{{"Label1", &f.Label1},
                                                       {"Text1", &f.Text1},
                                                       {"Command1", &f.Command1},
                                                       {"List1", &f.List1},
                                                       {"lblPerformance", &f.lblPerformance},
                                                       {"lblAverage", &f.lblAverage},
                                                       {"Image1", &f.Image1}};
        QCOMPARE(Widget(*controls.at(control))->geometry(), pixels);
    }

    void colours()
    {
        frmPing &f = *window;
        const QColor navy(13, 3, 97), cyan(0, 255, 255), white(255, 255, 255);
        QCOMPARE(Widget(f.Label1)->palette().color(QPalette::WindowText), cyan);
        QCOMPARE(Widget(f.Label1)->palette().color(QPalette::Window), navy);
        QVERIFY(Widget(f.Label1)->autoFillBackground());
        QCOMPARE(static_cast<QLabel *>(Widget(f.Label1))->frameShape(), QFrame::Box);
        QCOMPARE(static_cast<QLabel *>(Widget(f.Label1))->frameShadow(), QFrame::Plain);
        // Alignment is a set of flags that may also hold a vertical one, so the horizontal flag is
        // tested by itself instead of comparing the whole value.
        QVERIFY(static_cast<QLabel *>(Widget(f.Label1))->alignment() & Qt::AlignHCenter);
        for (QWidget *w : {Widget(f.Text1), Widget(f.List1)}) {
            QCOMPARE(w->palette().color(QPalette::Text), cyan);
            QCOMPARE(w->palette().color(QPalette::Base), navy);
        }
        for (toolkit::Label *l : {&f.lblPerformance, &f.lblAverage}) {
            QCOMPARE(Widget(*l)->palette().color(QPalette::WindowText), white);
            QVERIFY(!Widget(*l)->autoFillBackground()); // the navy form shows through
        }
        auto *banner = static_cast<QLabel *>(Widget(f.Image1));
        QCOMPARE(banner->pixmap().size(), QSize(350, 50));
        QVERIFY(!banner->hasScaledContents());
    }

    void loadSetsTheStops()
    {
        frmPing &f = Shown(); // the two stop messages of the load: tst_window's LoadSetsTheStops
        // The list now draws a line's pieces at the stops of 125 and 200 dialog units.
        f.List1.AddItem(u"Reply from 10.1.2.3\t23 ms\t[ ip success ]");
        // One offset for each piece between tabs, in pixels from the start of the line: this line
        // has two tabs, hence three pieces, the first at 0.
        std::vector<int> at = f.List1.PieceOffsets(0);
        QCOMPARE(at.size(), std::size_t{3});
        QCOMPARE(at[0], 0);
        // In the window's font a dialog unit is a quarter of 6 whole pixels, rounded as the
        // native list rounds: 125 units start at 188 px, 200 units at 300 px.
        QCOMPARE(at[1], 188);
        // The arithmetic: 125 x 6 / 4 = 187.5, which rounds up to 188, and 200 x 6 / 4 = 300
        // exactly.
        QCOMPARE(at[2], 300);
        // A 39-character IPv6 address, wider than its column: the window keeps the columns.
        f.List1.AddItem(
            u"Reply from fd00:1234:5678:9abc:def0:fedc:ba98:7654\t0 ms\t[ ip success ]");
        QCOMPARE(f.List1.PieceOffsets(1), at);
    }

    // A box runs an event loop of its own, so the window's timer goes on firing beneath it. The
    // test holds the first box open, fires more ticks, and checks that none of them sends an echo,
    // adds a line or opens a second box.
    void oneBoxAtATime()
    {
        // The first tick's echo ends in a box (the sockets layer fails its clean-up) that the
        // user leaves open for ten intervals, during which the timer also fires by hand.
        class HeldOpenBox final : public toolkit::MessageBoxService
        {
        public:
            std::function<void()> whileOpen;
            int shown = 0;
            // Blocks in a nested event loop, as a modal box does, and returns after 300 ms.
            // whileOpen runs before that loop is entered, so what it schedules is served while the
            // box is open.
            void Show(const qp::Text &, int, const qp::Text &) override
            {
                ++shown;
                QEventLoop open;
                QTimer::singleShot(300, &open, &QEventLoop::quit);
                whileOpen();
                open.exec();
            }
        } box;
        fakes::InstalledBoxes held(box);
        frmPing &f = Shown();
        auto *timer = static_cast<QTimer *>(TimerObject(f.Timer1));
        // Results are used in order: 0 lets the lookup's clean-up succeed, and the next one makes
        // the first echo's clean-up fail, which is what opens the box.
        sockets.cleanupResults = {0, 10093}; // the lookup's, then the first echo's
        icmp.scripts = std::deque<fakes::EchoScript>(20, Reply(0, 5));
        f.Command1_Click();
        timer->setInterval(30); // the test's own pace; 750 ms in the program
        // -1 stands for not measured yet, so that the wait below can tell a measured count of 0
        // lines from no measurement.
        int linesWhileOpen = -1, sendsWhileOpen = -1;
        box.whileOpen = [&] {
            for (int i = 0; i < 3; ++i)
                QMetaObject::invokeMethod(timer, "timeout");
            // Measured at 290 ms, just before the box closes at 300 ms. By then the three ticks
            // fired by hand and about nine intervals of 30 ms have passed, and still only the one
            // echo that opened the box has been sent.
            QTimer::singleShot(290, qApp, [&] {
                linesWhileOpen = Lines(f);
                sendsWhileOpen = int(icmp.destinations.size());
            });
        };
        QTRY_COMPARE(box.shown, 1);
        QTRY_VERIFY(linesWhileOpen >= 0);
        QCOMPARE(linesWhileOpen, 0);
        QCOMPARE(sendsWhileOpen, 1);
        // Closed: the tick that opened it finishes, and the session goes on.
        QTRY_VERIFY(Lines(f) >= 3);
        QCOMPARE(box.shown, 1);
        QCOMPARE(f.List1.Item(0), QString("Reply from 10.1.2.3\t5 ms\t[ ip success ]"));
        QVERIFY(f.Timer1.Enabled());
        QCOMPARE(f.Command1.Caption(), QString("&Stop"));
        // Ticks that came while the box was open must not have been counted either, so the count
        // of pings equals the number of lines.
        QCOMPARE(mdlPing::PingCount, std::int32_t(Lines(f)));
    }

    void keyboard()
    {
        frmPing &f = Shown();
        QWidget *form = Widget(f.Form());
        QTest::keyClick(EditOf(f), Qt::Key_Return); // the default button
        QCOMPARE(f.Command1.Caption(), QString("&Stop"));
        // An access key clicks the way a mouse does, a moment after the key.
        QTest::keyClick(form, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(f.Command1.Caption(), QString("&Ping"));
        QTest::keyClick(form, Qt::Key_P, Qt::AltModifier);
        QTRY_COMPARE(f.Command1.Caption(), QString("&Stop"));

        ButtonOf(f)->setFocus(Qt::OtherFocusReason);
        EditOf(f)->deselect();
        QTest::keyClick(form, Qt::Key_I, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), EditOf(f));
        QCOMPARE(EditOf(f)->selectedText(), f.Text1.Text());
    }

    // The box holds "localhost". Start 5 with length 0 is the caret after "local", so pasting XYZ
    // gives "localXYZhost"; start 2 with length 3 covers "cal", so pasting gives "loXYZhost". Copy
    // must leave the text alone and Cut must take out only the selected letters.
    void hostBoxMenuKeepsTheSelection_data()
    {
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("entry"); // of the box's context menu
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("Paste at the caret after \"local\"") << 5 << 0 << "&Paste"
                                                            << "localXYZhost"
                                                            << "XYZ";
        QTest::newRow("Paste over \"cal\"") << 2 << 3 << "&Paste"
                                            << "loXYZhost"
                                            << "XYZ";
        QTest::newRow("Copy of \"host\"") << 5 << 4 << "&Copy"
                                          << "localhost"
                                          << "host";
        QTest::newRow("Cut of \"lo\"") << 0 << 2 << "Cu&t"
                                       << "calhost"
                                       << "lo";
    }

    // Opening a menu takes the focus from the box and closing it gives the focus back. If that
    // return counted as entering the box, the whole host would be selected and Paste would replace
    // all of it, so GotFocus must not run here at all.
    void hostBoxMenuKeepsTheSelection()
    {
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, clipboard);
        frmPing &f = Shown();
        QLineEdit *edit = EditOf(f);
        QCOMPARE(QApplication::focusWidget(), edit);
        f.Text1.SetSelStart(selStart);
        f.Text1.SetSelLength(selLength);
        // Set in every row: the Paste rows need it as their source, and the Copy and Cut rows show
        // that it was replaced.
        QApplication::clipboard()->setText("XYZ");
        int gotFocus = 0;
        // The window's own handler is kept in the capture and still called, so counting the calls
        // does not change what the box does when it gets the focus.
        f.Text1.GotFocus = [&, handler = f.Text1.GotFocus] {
            ++gotFocus;
            handler();
        };
        // The real menu of the box, its entry chosen with the keyboard as a user would.
        QStringList entries;
        bool chosen = false;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 10),
                                edit->mapToGlobal(QPoint(30, 10)));
        QApplication::sendEvent(edit, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *a : menu->actions()) {
            entries << a->text();
            // Qt puts the shortcut after a tab in an entry's text, as in "&Paste" followed by a
            // tab and "Ctrl+V"; only the part before the tab is compared.
            if (a->text().section(u'\t', 0, 0) == entry) {
                QVERIFY(a->isEnabled());
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                break;
            }
        }
        QVERIFY2(chosen, qPrintable(entries.join(u", ")));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(f.Text1.Text(), text);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QCOMPARE(gotFocus, 0);
    }

    void focusFromElsewhereSelectsAll_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("allSelected"); // a click puts the caret where it lands
        QTest::newRow("Tab") << "tab" << true;
        QTest::newRow("Shift+Tab") << "backtab" << true;
        QTest::newRow("the label's access key") << "alt+i" << true;
        QTest::newRow("a click") << "click" << false;
    }

    // The opposite of the menu's case: focus that comes from another control must run GotFocus
    // exactly once, and selects the whole host except when a click brought it.
    void focusFromElsewhereSelectsAll()
    {
        QFETCH(QString, how);
        QFETCH(bool, allSelected);
        frmPing &f = Shown();
        QLineEdit *edit = EditOf(f);
        ButtonOf(f)->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), ButtonOf(f));
        edit->deselect();
        int gotFocus = 0;
        f.Text1.GotFocus = [&, handler = f.Text1.GotFocus] {
            ++gotFocus;
            handler();
        };
        QWidget *form = Widget(f.Form());
        if (how == "tab") {
            QTest::keyClick(ButtonOf(f), Qt::Key_Tab);
        } else if (how == "backtab") {
            // With the list hidden only the box and the button take part in the tab order, so Tab
            // and Shift+Tab from the button both end in the box.
            QTest::keyClick(ButtonOf(f), Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (how == "alt+i") {
            QTest::keyClick(form, Qt::Key_I, Qt::AltModifier);
        } else {
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, 10));
        }
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(gotFocus, 1);
        if (allSelected)
            QCOMPARE(edit->selectedText(), f.Text1.Text());
    }

    void tabOrder()
    {
        frmPing &f = Shown();
        // Notes the widget that has the focus and then presses Tab, four times. With two stops the
        // fourth Tab comes back to the box, so the second call also starts there; with the list
        // shown there are three stops and the fourth widget seen is the box again.
        auto cycle = [&] {
            QList<QWidget *> seen;
            for (int i = 0; i < 4; ++i) {
                seen << QApplication::focusWidget();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            return seen;
        };
        QCOMPARE(cycle(), (QList<QWidget *>{EditOf(f), ButtonOf(f), EditOf(f), ButtonOf(f)}));
        f.List1.SetVisible(true);
        QCOMPARE(cycle(), (QList<QWidget *>{EditOf(f), ButtonOf(f), ListOf(f), EditOf(f)}));
    }

    void labelsShowOneAmpersand_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("linked"); // to the host box, by its access key
        QTest::newRow("Label1") << "Label1" << true;
        QTest::newRow("lblPerformance") << "lblPerformance" << false;
        QTest::newRow("lblAverage") << "lblAverage" << false;
    }

    void labelsShowOneAmpersand()
    {
        // Only the label with an access key is linked to a control; each draws its caption
        // as a label linked to a control draws it: "&&" as one "&", "&I" as an underlined I
        // (the underline is the label's own: the access key's case below).
        QFETCH(QString, label);
        QFETCH(bool, linked);
        frmPing &f = Shown();
        f.lblAverage.SetCaption(u"A && B"); // an "&&" in each caption
        std::map<QString, toolkit::Label *> labels{{"Label1", &f.Label1},
                                                   {"lblPerformance", &f.lblPerformance},
                                                   {"lblAverage", &f.lblAverage}};
        auto *shown = static_cast<QLabel *>(Widget(*labels.at(label)));
        // A label's buddy is the widget that its access key moves the focus to; the two labels
        // without an access key must have none.
        QCOMPARE(shown->buddy(), linked ? static_cast<QWidget *>(EditOf(f)) : nullptr);
        // The same caption in a label of the same place and colours, linked to a control.
        QWidget partner(Widget(f.Form()));
        // Declared after `partner`, so it is destroyed first, while its buddy still exists.
        // Everything that affects its pixels is copied from the label under test, and only then
        // are the two compared.
        QLabel reference(Widget(f.Form()));
        reference.setGeometry(shown->geometry());
        reference.setPalette(shown->palette());
        reference.setAutoFillBackground(shown->autoFillBackground());
        reference.setFrameStyle(shown->frameStyle());
        reference.setAlignment(shown->alignment());
        reference.setBuddy(&partner);
        reference.setText(ToQt(labels.at(label)->Caption()));
        reference.show();
        const QImage drawn = shown->grab().toImage(), expected = reference.grab().toImage();
        if (!labels.at(label)->HasAccessKey()) {
            QCOMPARE(drawn, expected);
            return;
        }
        // With an access key, the letters are Qt's to the pixel; only the underline's pixels,
        // under the text, may differ.
        const QImage plain = Render(*shown, 1.0, ToQt(labels.at(label)->ShownText()));
        // Compares a grab, which follows the screen's own pixel ratio, with a rendering made at
        // 1.0, so this case needs a screen of ratio 1 for the two images to be of one size.
        const QRect underline = UnderlineIn(drawn, plain);
        QVERIFY(!underline.isEmpty());
        QVERIFY(underline.height() <= 2);
        // Differences are accepted by row alone: any column may differ between the underline's top
        // and bottom rows, and no pixel may differ above or below them.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != expected.pixel(x, y))
                    QVERIFY2(y >= underline.top() && y <= underline.bottom(),
                             qPrintable(QString("(%1, %2) differs").arg(x).arg(y)));
    }

    void accessKeyUnderlinesItsLetter_data()
    {
        QTest::addColumn<double>("ratio"); // device pixels per window pixel
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 1.5") << 1.5;
        QTest::newRow("scale 2") << 2.0;
        QTest::newRow("scale 3") << 3.0;
    }

    // Finds the underline as the difference between two renderings and the letter by looking for
    // ink in the one without an underline, then compares their columns. All positions are device
    // pixels, so the finer scales check the placement more strictly.
    void accessKeyUnderlinesItsLetter()
    {
        // At scale 2, Qt's own underline of the narrow "I" sat a window pixel to its left.
        QFETCH(double, ratio);
        frmPing &f = Shown();
        QLabel *label = static_cast<QLabel *>(Widget(f.Label1));
        const QImage drawn = Render(*label, ratio);
        const QImage plain = Render(*label, ratio, ToQt(f.Label1.ShownText()));
        const QRect underline = UnderlineIn(drawn, plain);
        QVERIFY(!underline.isEmpty());
        // The "I": the first columns of ink inside the frame, above the underline; ink is what
        // is nearer the cyan than the navy, the letters' smoothed edges included.
        const int frame = qCeil(ratio);
        // Looks down one column from inside the frame to just above the underline. Green tells the
        // two colours apart, being 3 in the navy and 255 in the cyan, so 128 is about halfway
        // between them.
        auto inkAt = [&](int x) {
            for (int y = frame; y < underline.top(); ++y)
                if (qGreen(plain.pixel(x, y)) > 128)
                    return true;
            return false;
        };
        // Walks right to the first column with ink, then on to the last column that joins it
        // without a gap, which is the whole of a one-stroke letter such as "I". If there is no
        // ink, `left` stops at the frame on the far side and the check below fails.
        int left = frame;
        while (left < plain.width() - frame && !inkAt(left))
            ++left;
        int right = left;
        while (right + 1 < plain.width() - frame && inkAt(right + 1))
            ++right;
        QVERIFY(left < plain.width() - frame);
        // Under the whole letter, and centred under it to a device pixel.
        QVERIFY2(underline.left() <= left && underline.right() >= right,
                 qPrintable(QString("underline %1..%2, letter %3..%4")
                                .arg(underline.left())
                                .arg(underline.right())
                                .arg(left)
                                .arg(right)));
        // Half the sum of the first and last columns is the middle. An underline over columns 10
        // to 15 has its middle at 12.5 and a letter over 11 to 13 at 12, so it is off by 0.5 and
        // passes.
        const double offCentre =
            (underline.left() + underline.right()) / 2.0 - (left + right) / 2.0;
        QVERIFY2(qAbs(offCentre) <= 1.0, qPrintable(QString("off centre by %1").arg(offCentre)));
    }

    void copy_data()
    {
        QTest::addColumn<QList<int>>("select"); // lines clicked, the second with Shift
        QTest::addColumn<bool>("withTimes");
        QTest::addColumn<QList<int>>("copied");
        QTest::newRow("none selected: all") << QList<int>{} << false << QList<int>{0, 1, 2};
        QTest::newRow("one line") << QList<int>{1} << false << QList<int>{1};
        QTest::newRow("a range") << QList<int>{2, 1} << false << QList<int>{1, 2};
        QTest::newRow("with times") << QList<int>{0, 1} << true << QList<int>{0, 1};
    }

    void copy()
    {
        QFETCH(QList<int>, select);
        QFETCH(bool, withTimes);
        QFETCH(QList<int>, copied);
        frmPing &f = Shown();
        f.Command1_Click();
        Tick(Reply(0, 10));
        Tick(Reply(11010, 0));
        Tick(Reply(0, 30));
        QWidget *viewport = ListOf(f)->viewport();
        const int row = QFontMetrics(ListOf(f)->font()).height() + 1;
        for (qsizetype i = 0; i < select.size(); ++i)
            QTest::mouseClick(viewport, Qt::LeftButton, i ? Qt::ShiftModifier : Qt::NoModifier,
                              QPoint(20, select[i] * row + row / 2));
        QApplication::clipboard()->clear();
        QTest::keyClick(ListOf(f), Qt::Key_C,
                        withTimes ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QString expected;
        for (int line : copied) {
            if (withTimes) {
                // Qt writes no offset for a plain local time in ISO form. Changing it to a time
                // with a fixed offset keeps the same clock time and adds the offset, such as
                // +02:00.
                QDateTime local = QDateTime::fromMSecsSinceEpoch(f.List1.ItemTime(line));
                expected +=
                    local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate) + u'\t';
            }
            expected += f.List1.Item(line) + u'\n';
        }
        // The summary covers the whole session, whichever lines are copied. Two of three echoes
        // succeeded, so 66.7 % and 33.3 % are cut to 66 and 33, and the average leaves out the
        // failed echo: (10 + 30) / 2 = 20 ms.
        expected += u"Results : 66% Success & 33% Loss.\nAverage Time : 20ms\n"_qs;
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // The expected text was built with Qt's own formatting, so comparing with it cannot show
        // that the format is the intended one. The pattern fixes it independently: date, time,
        // offset or Z, a tab, and then the line.
        if (withTimes)
            QVERIFY(QRegularExpression(
                        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d([+-]\\d\\d:\\d\\d|Z)\\t"
                        "Reply from ")
                        .match(expected)
                        .hasMatch());
        QVERIFY(f.Timer1.Enabled());
    }

    void eachLineKeepsTheTimeOfItsEcho()
    {
        frmPing &f = *window;
        // Set directly because this test never clicks Ping, which would otherwise look the host
        // up.
        f.TargetAddress = u"10.1.2.3";
        qint64 sent = 0;
        // Notes the time as the echo is sent and then holds the answer back for 60 ms. A line
        // stamped after the answer would be at least 60 ms later than `sent`, so the check below
        // can tell the two moments apart.
        icmp.onSend = [&] {
            sent = QDateTime::currentMSecsSinceEpoch();
            QThread::msleep(60); // an answer that takes its time
        };
        Tick(Reply(0, 60));
        const qint64 when = f.List1.ItemTime(0);
        QVERIFY2(when <= sent && sent - when < 60, qPrintable(QString::number(sent - when)));
        // Hovering the line shows it, after the whole line.
        QWidget *viewport = ListOf(f)->viewport();
        f.Form().Show();
        QHelpEvent hover(QEvent::ToolTip, QPoint(20, 3), viewport->mapToGlobal(QPoint(20, 3)));
        QApplication::sendEvent(viewport, &hover);
        QDateTime local = QDateTime::fromMSecsSinceEpoch(when);
        QTRY_COMPARE(QToolTip::text(),
                     ToQt(f.List1.Item(0)).replace(u'\t', QStringLiteral(" | ")) + u'\n' +
                         local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate));
    }

    // Forty lines come first, so that the list has scrolled. Two neighbouring lines are then
    // selected, by a click and Shift+Down, and five more echoes must neither stop the session nor
    // change the selection nor stop the list from following its end.
    void selectingDoesNotDisturbTheSession()
    {
        frmPing &f = Shown();
        f.Command1_Click();
        for (int i = 0; i < 40; ++i)
            Tick(Reply(0, i + 1));
        QWidget *viewport = ListOf(f)->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, 5));
        ListOf(f)->setFocus();
        QTest::keyClick(ListOf(f), Qt::Key_Down, Qt::ShiftModifier);
        const QString copiedBefore = ToQt(f.List1.CopyText(false, false));
        for (int i = 0; i < 5; ++i)
            Tick(Reply(0, 7));
        QVERIFY(f.Timer1.Enabled());
        QCOMPARE(f.Command1.Caption(), QString("&Stop"));
        QCOMPARE(Lines(f), 45);
        // Forty echoes before the selection and five after it.
        QCOMPARE(mdlPing::PingCount, std::int32_t{45});
        QScrollBar *bar = ListOf(f)->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum()); // still following the end
        // The same two lines stay selected; only the summary moved on.
        QCOMPARE(ToQt(f.List1.CopyText(false, false)).section(u'\n', 0, 1),
                 copiedBefore.section(u'\n', 0, 1));
    }

    void contextMenu()
    {
        frmPing &f = Shown();
        f.Command1_Click();
        Tick(Reply(0, 4));
        Tick(Reply(0, 6));
        // The key press carries no modifiers, which is what clears a Shift that the application
        // still believes to be held.
        QTest::keyClick(ListOf(f), Qt::Key_Escape); // no Shift held from an earlier test
        QApplication::clipboard()->clear();
        QStringList entries;
        // Queued before the event is sent, because sending it does not return until the menu has
        // closed. The timer fires in the menu's own event loop, reads the entries, chooses one and
        // closes the menu.
        QTimer::singleShot(0, qApp, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    entries << a->text();
            for (QAction *a : menu->actions())
                if (a->text() == "Copy A&ll")
                    a->trigger();
            // Without this the menu would wait for a user and the call that sends the event below
            // would never return.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                ListOf(f)->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(ListOf(f), &event);
        QCOMPARE(entries, (QStringList{"&Copy", "Copy A&ll", "Select &All", u"&Details\u2026"_qs,
                                       u"Sa&ve As\u2026"_qs,
                                       "&Notify when the host goes down or comes back"}));
        QCOMPARE(QApplication::clipboard()->text(),
                 ToQt(f.List1.Item(0)) + u'\n' + ToQt(f.List1.Item(1)) +
                     u"\nResults : 100% Success & 0% Loss.\nAverage Time : 5ms\n"_qs);
    }

    // At 1.5 the banner needs 350 x 1.5 = 525 device pixels across, more than the 350 of the small
    // picture, so the picture of 700 is used and marked as drawn at 2.
    void sharpPictures_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<double>("drawnAt");
        QTest::newRow("1") << 1.0 << QSize(350, 50) << 1.0;
        QTest::newRow("1.5") << 1.5 << QSize(700, 100) << 2.0;
        QTest::newRow("2") << 2.0 << QSize(700, 100) << 2.0;
    }

    void sharpPictures()
    {
        // Each shows the banner at 350 x 50 window pixels, from enough device pixels.
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        QFETCH(double, drawnAt);
        QPixmap banner = toolkit::SharpPixmap(u":/quintarel-ping/banner.jpg"_qs, ratio);
        QCOMPARE(banner.size(), pixels);
        QCOMPARE(banner.devicePixelRatio(), drawnAt);
        // Whichever picture was chosen, its size divided by its ratio must be the same: 700 / 2
        // and 350 / 1 both give 350.
        QCOMPARE(banner.deviceIndependentSize().toSize(), QSize(350, 50));
    }

    // The `asked` column shows the order of the questions: the datagram socket first, and the raw
    // one only if that was refused for want of permission. Being out of descriptors ends the
    // search after one question and explains nothing, and a line with another status asks for no
    // socket.
    void generalFailureToolTipSaysWhy_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("datagramErrno");
        QTest::addColumn<int>("rawErrno");
        QTest::addColumn<bool>("explained");
        QTest::addColumn<int>("asked"); // sockets asked of the factory
        const QString failure = QStringLiteral("[ ip general failure ]");
        QTest::newRow("both refused") << failure << EACCES << EPERM << true << 2;
        QTest::newRow("both refused, raw by EACCES") << failure << EACCES << EACCES << true << 2;
        QTest::newRow("datagram allowed") << failure << 0 << EPERM << false << 1;
        QTest::newRow("raw allowed") << failure << EACCES << 0 << false << 2;
        QTest::newRow("out of descriptors, not a permission")
            << failure << EMFILE << EMFILE << false << 1;
        QTest::newRow("a success asks nothing")
            << QStringLiteral("[ ip success ]") << EACCES << EPERM << false << 0;
        QTest::newRow("a time-out asks nothing")
            << QStringLiteral("[ ip req timed out ]") << EACCES << EPERM << false << 0;
    }

    void generalFailureToolTipSaysWhy()
    {
        QFETCH(QString, status);
        QFETCH(int, datagramErrno);
        QFETCH(int, rawErrno);
        QFETCH(bool, explained);
        QFETCH(int, asked);
        ScriptedSocketFactory factory;
        factory.datagramErrno = datagramErrno;
        factory.rawErrno = rawErrno;
        InstalledSocketFactory installed(factory);
        frmPing &f = Shown();
        f.List1.SetVisible(true);
        const QString line = "Reply from 127.0.0.1\t0 ms\t" + status;
        f.List1.AddItem(FromQt(line), 1797921425000);
        QVERIFY(factory.asked.isEmpty()); // not when the line comes, only when it is hovered

        auto &view = *static_cast<toolkit::LineView *>(Widget(f.List1));
        const QString head = QString(line).replace(u'\t', u" | "_qs) + u'\n' +
                             toolkit::LineView::TimeText(1797921425000);
        const QString tip = Hover(view, 0);
        // Compared even when no explanation is due, as a hover over a success or a time-out must
        // not open sockets at all.
        QCOMPARE(factory.asked.size(), asked);
        // F_GETFD fails with EBADF only for a number that is not an open descriptor, so this shows
        // that the socket was closed without touching it.
        for (int fd : factory.given) // every socket it was given went back
            QVERIFY2(::fcntl(fd, F_GETFD) == -1 && errno == EBADF, "a socket left open");
        if (!explained) {
            QCOMPARE(tip, head);
            return;
        }
        QVERIFY2(tip.startsWith(head + "\n\n"), qPrintable(tip));
        const QString hint = tip.mid(head.size() + 2);
        // Rows are wrapped at 72 characters. A longer one is accepted only if it has no space to
        // break at, as a long path may not.
        for (const QString &row : hint.split(u'\n'))
            QVERIFY2(row.size() <= 72 || !row.contains(u' '), qPrintable(row));
        // The wrapping may fall inside a phrase or a command, so the line breaks are turned back
        // into spaces before anything is looked for.
        const QString flat = QString(hint).replace(u'\n', u' ');
        for (const char *part : {"ping_group_range", "raw-socket capability",
                                 "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"",
                                 "sudo setcap cap_net_raw+ep "})
            QVERIFY2(flat.contains(QLatin1String(part)), part);
        // The capability goes to the program's ICMP helper, never to the window's program.
        QVERIFY(flat.contains(QString::fromStdString(win32::IcmpHelperPath())));
        QVERIFY(!flat.contains(u"setcap cap_net_raw+ep "_qs +
                               QCoreApplication::applicationFilePath() + u"."_qs));
        QCOMPARE(flat.count(u". "_qs) + 1, 2); // two sentences
        QCOMPARE(flat, QString::fromStdString(win32::IcmpPermissionHint()));
    }

    // The ICMP helper killed while the window's echo waits on it, through the real library
    // and lookup to 127.0.0.1: that line reads the general failure and its note says why,
    // standard error tells it once, and the next tick pings through a helper started again.
    void aHelperKilledDuringAnEchoSaysSo()
    {
        if (::geteuid() != 0)
            QP_SKIP_OR_FAIL("the helper started here holds its raw socket only as root");
        frmPing &f = Shown();
        // Each Install call returns what was installed before, which is kept so that the fixture's
        // fakes can be put back at the end.
        win32::IcmpApi *fakeIcmp = win32::InstallIcmpApi(nullptr);
        win32::SocketsApi *fakeSockets = win32::InstallSocketsApi(nullptr);
        fakes::HelperSocketFactory helper;
        win32::IcmpSocketFactory *factory = win32::InstallIcmpSocketFactory(&helper);
        QTemporaryFile told;
        QVERIFY(told.open());
        const int savedStderr = ::dup(2);
        // Runs on every way out, including a failed check, which returns from the function at
        // once. It is declared after `helper` and `told` and so runs before they are destroyed:
        // the factory must be uninstalled while it still exists, and standard error must leave the
        // temporary file.
        auto restore = qScopeGuard([&] {
            ::dup2(savedStderr, 2);
            ::close(savedStderr);
            win32::InstallIcmpSocketFactory(factory);
            win32::EndIcmpHelpers();
            win32::InstallSocketsApi(fakeSockets);
            win32::InstallIcmpApi(fakeIcmp);
        });
        f.Text1.SetText(u"127.0.0.1");
        f.Command1_Click();
        // The click started the timer. It is stopped before the event loop can serve it, so the
        // four ticks made by hand are the only ones and each line's number is known.
        f.Timer1.SetEnabled(false); // ticked by hand
        f.Timer1_Timer();
        QCOMPARE(helper.starts, 1);
        const int first = helper.lastPid;

        ::dup2(told.handle(), 2);
        ::kill(first, SIGSTOP); // it takes the request and serves nothing
        // The kill has to come from another thread, since the tick below blocks this one until the
        // helper ends. The 100 ms give that tick time to hand its request to the stopped helper.
        std::thread killer([first] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(first, SIGKILL);
        });
        f.Timer1_Timer(); // waits on it until it ends
        killer.join();
        f.Timer1_Timer();
        f.Timer1_Timer();
        ::dup2(savedStderr, 2);

        QCOMPARE(Lines(f), 4);
        for (int line : {0, 2, 3}) {
            const QString text = ToQt(f.List1.Item(line));
            QVERIFY2(text.startsWith(u"Reply from 127.0.0.1\t"_qs) &&
                         text.endsWith(u"\t[ ip success ]"_qs),
                     qPrintable(text));
        }
        QVERIFY2(ToQt(f.List1.Item(1)).endsWith(u"\t[ ip general failure ]"_qs),
                 qPrintable(ToQt(f.List1.Item(1))));
        // One start for the first tick and one for the third. The fourth tick shares the helper of
        // the third, so a failure costs one restart and not one for each echo.
        QCOMPARE(helper.starts, 2);
        // Opened afresh by name: standard error was a duplicate of the other handle and shares its
        // position, which now stands at the end of what was written.
        QFile written(told.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString errors = QString::fromLocal8Bit(written.readAll());
        QCOMPARE(errors.count(u"the ICMP helper"_qs), 1);
        QVERIFY2(errors.contains(u"killed by signal 9"_qs), qPrintable(errors));
        auto &view = *static_cast<toolkit::LineView *>(Widget(f.List1));
        const QString note = Hover(view, 1).replace(u'\n', u' ');
        QVERIFY2(note.contains(u"ICMP helper"_qs) && note.contains(u"ended"_qs) &&
                     note.contains(u"the next echo starts it again"_qs),
                 qPrintable(note));
    }

    void closingWhilePingingEnds()
    {
        frmPing &f = Shown();
        f.Command1_Click();
        // Closes the window from inside the send, while the tick that sent the echo is still
        // running, so the tick has to finish on a window that is already closed.
        icmp.onSend = [&] { Widget(f.Form())->close(); }; // during the first echo
        bool stuck = false;
        // A limit of 5 s: if closing the window does not end the event loop, this ends it with 1,
        // so the test fails instead of hanging.
        QTimer::singleShot(5000, qApp, [&] {
            stuck = true;
            QApplication::exit(1);
        });
        QCOMPARE(QApplication::exec(), 0); // the event loop ended with the window
        QVERIFY(!stuck);
        QVERIFY(!Widget(f.Form())->isVisible());
    }
};

// Makes a QApplication before running the tests, which widgets, the clipboard and the event loop
// used here all need.
QTEST_MAIN(tst_frmPing)
#include "tst_frmping.moc"
