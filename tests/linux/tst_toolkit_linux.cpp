// The toolkit adaptor on its own: list-box messages, text selection, the handler guard, the
// chart's paint and the real message box.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/toolkit/savedialog.h"
#include "platform/toolkit/toolkit.h"
#include "platform/win32/user32.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <stdexcept>
#include <vector>

// A chart's boxes, and pixels of it with their colours.
using ChartBoxes = std::vector<toolkit::Drawing::Box>;
using ChartPoints = QList<QPair<QPoint, QColor>>;
// The element type is the program's own, so Qt's meta-type system must be told of this vector
// before addColumn and QFETCH can carry it between a data function and its test. ChartPoints needs
// no such line: Qt handles a QList of pairs of its own types by itself.
Q_DECLARE_METATYPE(ChartBoxes)

using namespace toolkit;

namespace {

// Some tests below repeat these as literal QColor values, such as QColor(13, 3, 97) for the form's
// ground, so a change here has to be made there too.
constexpr Rgb kNavy{13, 3, 97}, kCyan{0, 255, 255};

// Pixels of `units` dialog units in `list`'s font: a quarter of the average letter width
// each, that width in whole pixels as the native list box takes it.
int Units(const ListBox &list, int units)
{
    // Measured in the font the widget really has, so the expected offsets hold whichever font the
    // machine supplies.
    QFontMetrics fm(Widget(list)->font());
    int cx = 0;
    for (QChar letter : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
        cx += fm.horizontalAdvance(letter);
    // Over 52 letters, the sum divided by 26 is twice the average; adding one and halving rounds
    // it to the nearest pixel. A sum of 325 gives 12, then 13 / 2 = 6, for an average of 6.25; a
    // sum of 340 gives 13, then 14 / 2 = 7, for 6.54.
    int average = (cx / 26 + 1) / 2;
    // Rounds half up. With an average of 6 pixels, 125 units are 187.5 pixels and come out as 188,
    // while 32 units are exactly 48.
    return int(units * average / 4.0 + 0.5);
}

// Sends the stops as the program would, by window message: their count and the address of the
// first. An empty vector sends a count of 0 and no address, which asks for the default stops. The
// result is 1 when the list takes them and 0 when it refuses.
win32::LRESULT SetStops(ListBox &list, std::vector<std::int32_t> stops)
{
    return win32::SendMessageA(list.hWnd(), win32::LB_SETTABSTOPS, stops.size(),
                               stops.empty() ? 0 : reinterpret_cast<win32::LPARAM>(stops.data()));
}

} // namespace

// Each test builds a form with MakeForm, puts controls on it as locals and drives them through the
// Qt widgets that Widget() gives. Where a call blocks in an event loop of its own, as a message
// box or a save dialog does, the test first queues a zero-delay timer; its callback then runs
// inside that loop, looks at the open window and answers it. Values noted there are compared after
// the blocking call returns.
class tst_Toolkit : public QObject
{
    Q_OBJECT

private:
    // A member and not a local, so that it outlives the controls: they go when the test function
    // returns, and cleanup() destroys the form after that.
    std::unique_ptr<Form> form;

    // Replaces any earlier form, so a reference or control from a former call must not be used
    // after another. The result is valid until the next call or cleanup().
    Form &MakeForm()
    {
        // The empty last setting is the icon's path; iconFollowsTheWindow builds its own form in
        // order to give one.
        form = std::make_unique<Form>(Form::Settings{u"Test", 6645, 5205, kNavy, {}});
        return *form;
    }

private Q_SLOTS:
    // QTest calls this after every test function and every data row, also after a failed one, so
    // no form is carried from one row to the next.
    void cleanup() { form.reset(); }

    void tabStops_data()
    {
        QTest::addColumn<QList<int>>("stops");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<int>>("units"); // where each piece starts, in dialog units
        // A tab goes to the first stop beyond the end of the text before it. The stop at 0 is
        // already behind "a", so "b" starts at 125 and "c" at 200.
        QTest::newRow("three stops, stop 0 passed over")
            << QList<int>{0, 125, 200} << "a\tb\tc" << QList<int>{0, 125, 200};
        QTest::newRow("default: every 32") << QList<int>{} << "a\tb\tc" << QList<int>{0, 32, 64};
        QTest::newRow("one value is an interval") << QList<int>{20} << "a\tb" << QList<int>{0, 20};
        // The empty text before the tab is a piece too and starts at 0, hence two offsets for one
        // visible letter.
        QTest::newRow("leading tab") << QList<int>{10, 40} << "\tb" << QList<int>{0, 10};
    }

    void tabStops()
    {
        QFETCH(QList<int>, stops);
        QFETCH(QString, line);
        QFETCH(QList<int>, units);
        MakeForm();
        ListBox list(*form, {0, 0, 6255, 3375}, {kCyan, kNavy});
        // The columns hold a QList, while the message wants adjacent 32-bit integers, so the stops
        // are copied into a vector first.
        QCOMPARE(SetStops(list, std::vector<std::int32_t>(stops.begin(), stops.end())), 1);
        list.AddItem(FromQt(line));
        std::vector<int> expected;
        for (int u : units)
            expected.push_back(Units(list, u));
        // PieceOffsets answers in pixels, so the units of each row are converted by the list's own
        // font before comparing.
        QCOMPARE(list.PieceOffsets(0), expected);
    }

    // Fifteen wide letters run past the stop at 10 units, which is only two and a half average
    // letters, so the tab has to pass over it and take the one at 200.
    void textPastAStopGoesToTheNext()
    {
        MakeForm();
        ListBox list(*form, {0, 0, 6255, 3375}, {kCyan, kNavy});
        SetStops(list, {0, 10, 200});
        QString wide(15, u'W');
        // Guards the premise: if the text reached beyond 200 units in some font, no given stop
        // would be left for the tab and the comparison below would mean nothing.
        QVERIFY(QFontMetrics(Widget(list)->font()).horizontalAdvance(wide) < Units(list, 200));
        list.AddItem(FromQt(wide + "\tx"));
        QCOMPARE(list.PieceOffsets(0).at(1), Units(list, 200));
    }

    // Stops must rise. A refused set must also leave the earlier one whole, which is seen from "b"
    // landing at 50, the old stop, and not at 100 or 60.
    void backwardStopsAreRefused()
    {
        MakeForm();
        ListBox list(*form, {0, 0, 6255, 3375}, {kCyan, kNavy});
        SetStops(list, {0, 50, 90});
        QCOMPARE(SetStops(list, {0, 100, 60}), 0);
        list.AddItem(u"a\tb");
        QCOMPARE(list.PieceOffsets(0).at(1), Units(list, 50));
    }

    void scrollToBottom()
    {
        MakeForm();
        // Low enough that sixty lines don't fit, so that there is something to scroll.
        ListBox list(*form, {0, 0, 6255, 1500}, {kCyan, kNavy});
        form->Show();
        for (int i = 0; i < 60; ++i)
            list.AddItem(FromQt(QString::number(i)));
        QScrollBar *bar = static_cast<QAbstractScrollArea *>(Widget(list))->verticalScrollBar();
        // Adding lines does not scroll by itself; the move to the end below is therefore the
        // message's doing.
        QCOMPARE(bar->value(), 0);
        win32::SendMessageA(list.hWnd(), win32::WM_VSCROLL, win32::SB_BOTTOM, 0);
        // Without this the next comparison would also hold for a list with no scroll range, as 0
        // equals 0.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A handle kept after its list is destroyed must be answered with 0 and reach no widget, and a
    // null handle likewise.
    void handlesOutliveNothing()
    {
        MakeForm();
        win32::HWND h;
        {
            ListBox list(*form, {0, 0, 600, 600}, {kCyan, kNavy});
            // Copied out of the inner block, whose end destroys the list and leaves this handle
            // stale.
            h = list.hWnd();
        }
        QCOMPARE(SetStopsOn(h), win32::LRESULT{0});
        QCOMPARE(win32::SendMessageA(nullptr, win32::WM_VSCROLL, win32::SB_BOTTOM, 0), 0);
    }

    void fullListLetsTheOldestGo()
    {
        MakeForm();
        ListBox list(*form, {0, 0, 600, 600}, {kCyan, kNavy});
        list.AddItem(u"first");
        // Starts at 1 because "first" is already in: 1 + 32766 blank lines make 32767, the largest
        // count a 16-bit signed integer holds.
        for (int i = 1; i < 32767; ++i)
            list.AddItem({});
        QCOMPARE(list.ListCount(), std::int16_t{32767});
        list.AddItem(u"one more");
        QCOMPARE(list.ListCount(), std::int16_t{32767}); // a full list lets the oldest go
        // The indexes run from 0 to 32766, so the newest line sits at the last one and all the
        // older lines have moved down by one.
        QCOMPARE(list.Item(32766), QString("one more"));
        QVERIFY(list.Item(0) != QString("first"));
        // The width is told in the twips it was given, unchanged by the many lines.
        QCOMPARE(list.Width(), 600.0f);
    }

    void selection()
    {
        MakeForm();
        TextBox box(*form, {0, 0, 2775, 315}, {u"localhost", kCyan, kNavy});
        box.SetSelStart(0);
        // "localhost" has nine letters, so this selects the whole text.
        box.SetSelLength(9);
        QCOMPARE(static_cast<QLineEdit *>(Widget(box))->selectedText(), QString("localhost"));
        box.SetSelStart(5);
        // A length beyond the end is cut to what is there: from position 5 only the four letters
        // of "host" remain.
        box.SetSelLength(100);
        QCOMPARE(static_cast<QLineEdit *>(Widget(box))->selectedText(), QString("host"));
    }

    void changeOnEveryEdit()
    {
        MakeForm();
        TextBox box(*form, {0, 0, 2775, 315}, {u"abc", kCyan, kNavy});
        int changes = 0;
        box.Change = [&] { ++changes; };
        auto *edit = static_cast<QLineEdit *>(Widget(box));
        // End moves the cursor without changing the text, so it must not count. Backspace makes
        // "ab", then "d" and "e" are typed one at a time, which gives three changes in all.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "de");
        QCOMPARE(changes, 3);
        QCOMPARE(box.Text(), QString("abde"));
    }

    void formIsAPlainWindow()
    {
        // Not a dialog, so that nothing but the window manager chooses where it opens.
        MakeForm();
        QWidget *w = Widget(*form);
        QVERIFY(!qobject_cast<QDialog *>(w));
        QCOMPARE(w->windowType(), Qt::Window);
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Qt marks a window with this attribute once a position is set for it; its absence shows
        // that the form left the placing to the window manager.
        QVERIFY(!w->testAttribute(Qt::WA_Moved));
        // Equal limits mean that the window cannot be resized.
        QCOMPARE(w->minimumSize(), w->maximumSize());
    }

    void titleBarHints_data()
    {
        // X11 window managers read these as Motif decorations and functions: a title and a
        // close box, nothing to minimise or maximise with.
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("set");
        // Without this hint Qt adds its default set of title-bar buttons, and the rows for
        // minimise and maximise could not hold.
        QTest::newRow("customised, else X11 gets every button")
            << int(Qt::CustomizeWindowHint) << true;
        QTest::newRow("title") << int(Qt::WindowTitleHint) << true;
        QTest::newRow("close box") << int(Qt::WindowCloseButtonHint) << true;
        QTest::newRow("window menu") << int(Qt::WindowSystemMenuHint) << true;
        QTest::newRow("no minimise") << int(Qt::WindowMinimizeButtonHint) << false;
        QTest::newRow("no maximise") << int(Qt::WindowMaximizeButtonHint) << false;
        QTest::newRow("no help button") << int(Qt::WindowContextHelpButtonHint) << false;
        QTest::newRow("no frameless") << int(Qt::FramelessWindowHint) << false;
        QTest::newRow("not on top") << int(Qt::WindowStaysOnTopHint) << false;
    }

    void titleBarHints()
    {
        QFETCH(int, flag);
        QFETCH(bool, set);
        MakeForm();
        form->Show();
        // The native window behind windowHandle() exists once the form has been shown, so the
        // flags are read after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(Widget(*form)));
        QCOMPARE(Widget(*form)->windowFlags().testFlag(Qt::WindowType(flag)), set);
        // The widget's flags are what the form asked for; the QWindow's are what the platform is
        // given. Both are checked, since the window manager sees the latter.
        QCOMPARE(Widget(*form)->windowHandle()->flags().testFlag(Qt::WindowType(flag)), set);
    }

    void enterClicksTheDefaultButton_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Return in the text box") << "text" << int(Qt::Key_Return) << 1;
        QTest::newRow("Enter in the text box") << "text" << int(Qt::Key_Enter) << 1;
        QTest::newRow("Return in the list") << "list" << int(Qt::Key_Return) << 1;
        // With the focus on the default button itself, Return could be handled both by the button
        // and by the form; one click is the whole count.
        QTest::newRow("Return on the button") << "button" << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape clicks nothing") << "text" << int(Qt::Key_Escape) << 0;
    }

    void enterClicksTheDefaultButton()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, clicks);
        MakeForm();
        TextBox text(*form, {0, 0, 2775, 315}, {u"host", kCyan, kNavy});
        CommandButton button(*form, {3000, 0, 1395, 345}, u"&Ping");
        ListBox list(*form, {0, 600, 6255, 3375}, {kCyan, kNavy});
        form->SetDefaultButton(button);
        int clicked = 0;
        button.Click = [&] { ++clicked; };
        form->Show();
        // Focus and keys go to the active window, so being merely exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(Widget(*form)));
        QWidget *target = from == "text"   ? Widget(text)
                          : from == "list" ? Widget(list)
                                           : Widget(button);
        target->setFocus();
        // A real keyboard's Enter comes from the keypad and carries that modifier, whereas Return
        // does not.
        QTest::keyClick(target, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicked, clicks);
        // Neither key may close the form, as Escape would close a dialog.
        QVERIFY(Widget(*form)->isVisible());
    }

    void themeFontsDoNotReachTheControls_data()
    {
        QTest::addColumn<bool>("beforeTheForm"); // a theme at start-up, or one changed later
        QTest::newRow("theme set before the form is built") << true;
        QTest::newRow("theme changed while it shows") << false;
    }

    void themeFontsDoNotReachTheControls()
    {
        // What a platform theme such as qt6ct does: a large application font, and fonts of
        // its own for kinds of widget. None may reach the form; its colours still may.
        QFETCH(bool, beforeTheForm);
        // The kinds are those the controls are made of, with their base classes, because Qt looks
        // up a font for a base class when the widget's own class has none.
        const QStringList kinds{
            "QLabel", "QLineEdit", "QPushButton", "QAbstractItemView", "QAbstractScrollArea",
            "QWidget"};
        const QFont appFont = QApplication::font();
        std::vector<QFont> kindFonts;
        for (const QString &kind : kinds)
            kindFonts.push_back(QApplication::font(kind.toLatin1().constData()));
        const QPalette appPalette = QApplication::palette();
        // A failed check returns from the function at once, so the application's fonts and palette
        // are put back by a guard, or later tests would run under this theme.
        auto restore = qScopeGuard([&] {
            // Setting the general font drops the fonts set for single kinds, so it comes first and
            // the kinds follow.
            QApplication::setFont(appFont);
            for (qsizetype i = 0; i < kinds.size(); ++i)
                QApplication::setFont(kindFonts[i], kinds[i].toLatin1().constData());
            QApplication::setPalette(appPalette);
        });
        auto theme = [&] {
            QFont large(QStringLiteral("DejaVu Serif"), 20, QFont::Bold, true);
            QApplication::setFont(large);
            for (const QString &kind : kinds) {
                // Each kind gets a size of its own, from 21 for QLabel up to 26 for QWidget, so a
                // font that leaks through shows by its size which rule it came from.
                large.setPointSize(large.pointSize() + 1);
                QApplication::setFont(large, kind.toLatin1().constData());
            }
            QPalette desktop = appPalette;
            // The button's ground is a colour the form leaves alone; it serves below to show that
            // the theme really was applied.
            desktop.setColor(QPalette::Button, QColor(200, 30, 30));
            QApplication::setPalette(desktop);
        };
        if (beforeTheForm)
            theme();
        MakeForm();
        Label label(*form, {240, 930, 1725, 255}, {u"&IP :", kCyan, kNavy});
        TextBox text(*form, {2100, 900, 2775, 315}, {u"host", kCyan, kNavy});
        CommandButton button(*form, {5040, 870, 1395, 345}, u"&Ping");
        ListBox list(*form, {180, 1380, 6255, 3375}, {kCyan, kNavy});
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(*form)));
        if (!beforeTheForm)
            theme();
        // Lets font and palette changes that are still queued reach the widgets before they are
        // inspected.
        QCoreApplication::processEvents();
        const QFont want = ProgramFont();
        QCOMPARE(want.pointSize(), 8);
        // The list's viewport is a widget of its own, and the one the lines are drawn on, so it is
        // checked beside the list.
        for (QWidget *w : {Widget(*form), Widget(label), Widget(text), Widget(button), Widget(list),
                           static_cast<QAbstractScrollArea *>(Widget(list))->viewport()}) {
            const QFont got = w->font();
            QVERIFY2(got.families() == want.families(), qPrintable(w->metaObject()->className()));
            QCOMPARE(got.pointSizeF(), want.pointSizeF());
            QCOMPARE(got.weight(), want.weight());
            QCOMPARE(got.italic(), false);
            // The fonts compared above are requests; QFontInfo tells the size of the font that was
            // actually found for each.
            QCOMPARE(QFontInfo(got).pointSizeF(), QFontInfo(want).pointSizeF());
        }
        // Where the form sets no colour, the desktop's shows.
        QCOMPARE(Widget(button)->palette().color(QPalette::Button), QColor(200, 30, 30));
        // The form's own ground must survive the new palette, although that palette says nothing
        // of it.
        QCOMPARE(Widget(*form)->palette().color(QPalette::Window), QColor(13, 3, 97));
    }

    void buttonShowsTheFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("marked");
        QTest::newRow("Tab to it") << "tab" << true;
        QTest::newRow("clicked") << "click" << true;
        QTest::newRow("focus elsewhere") << "none" << false;
        QTest::newRow("Tab away again") << "tab away" << false;
    }

    void buttonShowsTheFocus()
    {
        // A dotted rectangle inside the edge, every other pixel, in the caption's colour.
        QFETCH(QString, how);
        QFETCH(bool, marked);
        MakeForm();
        TextBox text(*form, {2100, 900, 2775, 315}, {u"host", kCyan, kNavy});
        CommandButton button(*form, {5040, 870, 1395, 345}, u"&Ping");
        form->SetTabOrder({&text, &button});
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(Widget(*form)));
        // The premise for the rows: the text box comes first in the tab order and has the focus,
        // so one Tab reaches the button and a second leaves it.
        QCOMPARE(QApplication::focusWidget(), Widget(text));
        if (how == "tab" || how == "tab away")
            QTest::keyClick(Widget(text), Qt::Key_Tab);
        if (how == "tab away")
            QTest::keyClick(Widget(button), Qt::Key_Tab);
        if (how == "click")
            QTest::mouseClick(Widget(button), Qt::LeftButton);
        QCOMPARE(Widget(button)->hasFocus(), marked);
        const QImage drawn = Widget(button)->grab().toImage();
        const QColor ink = Widget(button)->palette().color(QPalette::ButtonText);
        // The rectangle comes from the adaptor itself, so the test follows the mark if its
        // distance from the edge changes.
        const QRect r = FocusMarkRect(Widget(button)->rect());
        // The loops below would prove little on an empty or tiny rectangle.
        QVERIFY(r.width() > 40 && r.height() > 10);
        int inked = 0, points = 0, misplaced = 0;
        QString firstMisplaced;
        // Looks at one pixel of the edge. Where x + y is even there should be ink: 4, 4 is a dot,
        // 5, 4 is a gap. When the mark is expected, mismatches are counted and the place of the
        // first is kept for the failure message.
        auto check = [&](int x, int y) {
            const bool dot = (x + y) % 2 == 0;
            const bool isInk = drawn.pixelColor(x, y) == ink;
            ++points;
            inked += isInk;
            if (marked && isInk != dot && misplaced++ == 0)
                firstMisplaced = QStringLiteral("first at %1, %2").arg(x).arg(y);
        };
        for (int x = r.left(); x <= r.right(); ++x) {
            check(x, r.top());
            check(x, r.bottom());
        }
        // Leaves out the top and bottom rows, whose corners are already counted. A rectangle of 41
        // by 11 gives 82 pixels from the rows and 18 from the sides, 100 in all.
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            check(r.left(), y);
            check(r.right(), y);
        }
        QVERIFY2(misplaced == 0, qPrintable(firstMisplaced));
        // Parity alternates around the edge, so half the pixels are dots: 50 of 100. The margin of
        // two allows one dot fewer. Unmarked, not a single edge pixel may have the caption's
        // colour.
        if (marked)
            QVERIFY(inked * 2 >= points - 2);
        else
            QCOMPARE(inked, 0);
    }

    void escapeDoesNotClose()
    {
        MakeForm();
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(Widget(*form)));
        QTest::keyClick(Widget(*form), Qt::Key_Escape);
        QVERIFY(Widget(*form)->isVisible());
    }

    void imageDoubleClick()
    {
        MakeForm();
        // The picture does not exist, which also shows that an image with nothing to draw still
        // takes the mouse.
        Image image(*form, {180, 60, 5250, 750}, u":/no/such/image.png");
        int clicks = 0;
        image.DblClick = [&] { ++clicks; };
        QTest::mouseClick(Widget(image), Qt::LeftButton);
        QCOMPARE(clicks, 0);
        // A double click includes ordinary presses and releases as well, yet DblClick must run
        // once.
        QTest::mouseDClick(Widget(image), Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void iconFollowsTheWindow_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::newRow("drawn") << true;
        QTest::newRow("hidden before it is drawn") << false;
    }

    void iconFollowsTheWindow()
    {
        QFETCH(bool, drawn);
        QTemporaryDir dir;
        const QString path = dir.filePath("icon.png");
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        // Built here and not by MakeForm, because the icon's path has to be given when the form is
        // constructed. It still goes into the member, so cleanup() destroys it.
        form = std::make_unique<Form>(Form::Settings{u"Test", 6645, 5205, kNavy, FromQt(path)});
        form->Show();
        // Hidden before the event loop has run, so the icon must arrive even if the window is
        // never painted.
        if (!drawn)
            Widget(*form)->hide();
        // Retried while events are processed, since the icon may be set some time after Show. The
        // single size of 32 by 32 shows that it is the file's picture.
        QTRY_COMPARE(Widget(*form)->windowIcon().availableSizes(), (QList<QSize>{{32, 32}}));
    }

    void chartPaintsItsBoxes_data()
    {
        using Boxes = ChartBoxes;
        using Points = ChartPoints;
        const QColor white(255, 255, 255), navy(13, 3, 97), cyan(0, 255, 255);
        QTest::addColumn<Boxes>("boxes");
        QTest::addColumn<Points>("points"); // each pixel and its colour
        QTest::newRow("nothing: the background only")
            << Boxes{} << Points{{{0, 0}, white}, {{99, 59}, white}};
        // A box covers its start and not its end: x from 10 to 14 and y from 20 to 22. Column 15
        // and row 23 are already white, as are column 9 and row 19.
        QTest::newRow("a box, its edges exact")
            << Boxes{{10, 20, 5, 3, kNavy}}
            << Points{{{10, 20}, navy},  {{14, 22}, navy},  {{9, 20}, white},
                      {{15, 20}, white}, {{10, 19}, white}, {{10, 23}, white}};
        QTest::newRow("a one-pixel-wide span") << Boxes{{30, 5, 1, 40, kNavy}}
                                               << Points{{{30, 5}, navy},
                                                         {{30, 44}, navy},
                                                         {{29, 20}, white},
                                                         {{31, 20}, white},
                                                         {{30, 45}, white}};
        QTest::newRow("the later box over the earlier")
            << Boxes{{0, 0, 20, 20, kNavy}, {5, 5, 5, 5, kCyan}}
            << Points{{{4, 4}, navy}, {{5, 5}, cyan}, {{9, 9}, cyan}, {{10, 10}, navy}};
        // Runs from -10 to 189 both ways, so it covers the chart of 100 by 60 up to its last pixel
        // at 99, 59.
        QTest::newRow("a box past every edge: cut at the chart's")
            << Boxes{{-10, -10, 200, 200, kCyan}} << Points{{{0, 0}, cyan}, {{99, 59}, cyan}};
        // The first box starts at column 100, one past the last; the second ends at column -2; the
        // third is zero pixels wide. None may leave a mark.
        QTest::newRow("a box wholly outside, and one empty")
            << Boxes{{100, 0, 5, 5, kNavy}, {-6, 0, 5, 5, kNavy}, {3, 3, 0, 4, kNavy}}
            << Points{{{0, 0}, white}, {{99, 0}, white}, {{3, 3}, white}};
    }

    void chartPaintsItsBoxes()
    {
        QFETCH(ChartBoxes, boxes);
        QFETCH(ChartPoints, points);
        MakeForm();
        // Controls are placed in twips, so the size is multiplied up to come out as exactly 100 by
        // 60 pixels.
        Chart chart(*form, {0, 0, 100 * kTwipsPerPixel, 60 * kTwipsPerPixel});
        Drawing drawing;
        drawing.background = {255, 255, 255};
        drawing.boxes = boxes;
        chart.SetDrawing(drawing);
        // In device pixels: a screen's scale (QT_SCALE_FACTOR=2) paints by the painter instead.
        const QImage image = Widget(chart)->grab().toImage();
        const int ratio = int(image.devicePixelRatio());
        QCOMPARE(image.size(), QSize(100, 60) * ratio);
        // Each logical pixel is a square of ratio by ratio device pixels, and two opposite corners
        // of it are checked. At a ratio of 2 the point 10, 20 is read at 20, 40 and at 21, 41,
        // which catches an edge that is half a pixel off.
        for (const auto &[at, colour] : points)
            for (const QPoint corner : {QPoint(0, 0), QPoint(ratio - 1, ratio - 1)})
                QCOMPARE(QColor(image.pixel(at * ratio + corner)), colour);
    }

    // Captions of each alignment, their text as the axis writes it.
    static Drawing CaptionDrawing()
    {
        Drawing drawing;
        // The x of a caption is its left edge, its middle or its right edge, according to the
        // alignment. The three texts differ, and chartRepaintReusesItsCaptions counts on that.
        drawing.captions = {{4, 2, u"00:00:00", kNavy, Drawing::Align::Left},
                            {100, 20, u"100.00", kNavy, Drawing::Align::Centre},
                            {196, 40, u"12:34:56", kCyan, Drawing::Align::Right}};
        return drawing;
    }

    static QImage Render(QWidget *widget, int ratio)
    {
        QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // Set before rendering, so that the painter scales the widget up to the denser image; the
        // ratio is thus free of the screen's own.
        image.setDevicePixelRatio(ratio);
        widget->render(&image);
        return image;
    }

    // The captions as QPainter::drawText puts them, each shaped where it is drawn.
    static QImage Plain(const Drawing &drawing, const QFont &font, QSize size, int ratio)
    {
        // The same format as in Render, because images in different formats do not compare as
        // equal.
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // The captions' drawing sets no background, so the comparison with a chart holds only
        // while the default is white.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        for (const Drawing::Caption &c : drawing.captions) {
            const QString text = ToQt(c.text);
            const int width = metrics.horizontalAdvance(text);
            // Whole-pixel arithmetic, which the chart must match: centred on 100, a text 37 pixels
            // wide starts at 100 - 18 = 82.
            const int left = c.align == Drawing::Align::Left     ? c.x
                             : c.align == Drawing::Align::Centre ? c.x - width / 2
                                                                 : c.x - width;
            painter.setPen(QColor(c.colour.red, c.colour.green, c.colour.blue));
            // A caption's y is the top of its text, while drawText wants the baseline, hence the
            // ascent.
            painter.drawText(QPoint(left, c.y + metrics.ascent()), text);
        }
        return image;
    }

    void chartCaptionsRedrawnAfterAScaleOrFontChange_data()
    {
        QTest::addColumn<int>("ratio");
        QTest::addColumn<int>("pointSize"); // the font's afterwards, 0 for the same
        QTest::newRow("twice the device pixels") << 2 << 0;
        QTest::newRow("a larger font") << 1 << 20;
        QTest::newRow("a larger font at twice the pixels") << 2 << 20;
    }

    void chartCaptionsRedrawnAfterAScaleOrFontChange()
    {
        // Painted once at one device pixel a pixel, then after the change; each picture
        // against a chart that never painted before it.
        QFETCH(int, ratio);
        QFETCH(int, pointSize);
        MakeForm();
        const Twips where{0, 0, 200 * kTwipsPerPixel, 60 * kTwipsPerPixel};
        // Both charts get the same captions and later the same font, but the second is first
        // painted after the change, so it cannot hold any layout from before.
        Chart chart(*form, where), fresh(*form, where);
        chart.SetDrawing(CaptionDrawing());
        fresh.SetDrawing(CaptionDrawing());
        // This paint makes the chart keep a layout for the old scale and font; without it there
        // would be nothing stale to find.
        const QImage before = Render(Widget(chart), 1);
        if (pointSize) {
            QFont font = Widget(chart)->font();
            font.setPointSize(pointSize);
            Widget(chart)->setFont(font);
            // The second chart needs the font as well, or the two pictures would differ for that
            // reason alone.
            Widget(fresh)->setFont(font);
        }
        const QImage after = Render(Widget(chart), ratio);
        QCOMPARE(after, Render(Widget(fresh), ratio));
        // At one device pixel a pixel, exactly as drawText puts them; at a denser scale the
        // kept layout may place a glyph a fraction of a device pixel apart from it.
        if (ratio == 1)
            QCOMPARE(after, Plain(CaptionDrawing(), Widget(chart)->font(), QSize(200, 60), 1));
        if (pointSize) { // the change shows, or the comparison proves nothing
            Chart unchanged(*form, where);
            unchanged.SetDrawing(CaptionDrawing());
            QVERIFY(after != Render(Widget(unchanged), ratio));
        }
        QVERIFY(!before.isNull());
    }

    void chartRepaintReusesItsCaptions()
    {
        MakeForm();
        Chart chart(*form, {0, 0, 200 * kTwipsPerPixel, 60 * kTwipsPerPixel});
        Drawing drawing = CaptionDrawing();
        drawing.captions.push_back(drawing.captions[0]); // the same text twice: shaped once
        chart.SetDrawing(drawing);
        Render(Widget(chart), 1);
        // Four captions with three different texts: the repeated one is shaped once.
        QCOMPARE(CaptionShapings(chart), 3);
        // The same captions, moved and recoloured: nothing shaped.
        for (Drawing::Caption &c : drawing.captions) {
            c.y += 5;
            c.colour = kCyan;
        }
        chart.SetDrawing(drawing);
        Render(Widget(chart), 1);
        // Painted a second time with nothing changed, to show that neither a new drawing nor a
        // plain repaint shapes anything.
        Render(Widget(chart), 1);
        QCOMPARE(CaptionShapings(chart), 3);
        // One new text: that one alone.
        drawing.captions[1].text = u"200.00";
        chart.SetDrawing(drawing);
        Render(Widget(chart), 1);
        QCOMPARE(CaptionShapings(chart), 4);
        // A new scale or font: all again.
        Render(Widget(chart), 2);
        // Three more, for the three texts now in the drawing; "100.00", replaced above, is not
        // shaped again for the new scale.
        QCOMPARE(CaptionShapings(chart), 7);
        QFont font = Widget(chart)->font();
        font.setPointSize(font.pointSize() + 4);
        Widget(chart)->setFont(font);
        Render(Widget(chart), 2);
        // The scale stays at 2 here, so these three come from the font alone.
        QCOMPARE(CaptionShapings(chart), 10);
    }

    void timerTicksWhileEnabled()
    {
        MakeForm();
        Timer timer(*form, 10);
        int ticks = 0;
        timer.Tick = [&] { ++ticks; };
        // A timer starts switched off, and giving it an interval does not start it.
        QVERIFY(!timer.Enabled());
        QCOMPARE(timer.Interval(), 10);
        timer.SetEnabled(true);
        QCOMPARE(timer.Interval(), 10);
        QTRY_VERIFY(ticks >= 2);
        timer.SetEnabled(false);
        // Fifty milliseconds are five intervals, time enough for a tick to show if switching off
        // had failed to stop them.
        int seen = ticks;
        QTest::qWait(50);
        QCOMPARE(ticks, seen);
    }

    void tickNeverRunsInsideATick()
    {
        // The first tick waits ten intervals in an event loop of its own, as a message box
        // does; the timer falls due meanwhile, and is also fired by hand, as a toolkit that
        // delivered every tick would. None of these runs inside it; ticking goes on after.
        MakeForm();
        Timer timer(*form, 20);
        // The -1 means that the first tick has not finished yet; the test waits for it to change.
        int ticks = 0, insideTicks = -1;
        timer.Tick = [&] {
            // Later ticks are only counted. They must not open another loop, or ticking on would
            // not be seen.
            if (++ticks > 1)
                return;
            // Calling the signal from its own thread delivers it at once, so a tick that was let
            // in would raise the count right here.
            for (int i = 0; i < 3; ++i)
                QVERIFY(QMetaObject::invokeMethod(TimerObject(timer), "timeout"));
            QEventLoop box;
            QTimer::singleShot(200, &box, &QEventLoop::quit);
            box.exec();
            // Taken after the inner loop ends: 1 means that neither the three signals fired by
            // hand nor the intervals that passed got through.
            insideTicks = ticks;
        };
        timer.SetEnabled(true);
        QTRY_VERIFY(insideTicks >= 0);
        QCOMPARE(insideTicks, 1);
        // The block has to be lifted when the first tick returns; otherwise the count would stay
        // at 1.
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(timer.Enabled());
    }

    void escapedFailureIsToldAndTheProgramGoesOn()
    {
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        bool after = false;
        // Raise keeps the exception from leaving the handler and tells it in a box, wrapping its
        // what() text: "overflow" becomes "Run-time error: overflow."
        Raise([] { throw std::overflow_error("overflow"); });
        // A second handler runs as usual, so the failure has left nothing switched off.
        Raise([&] { after = true; });
        QVERIFY(after);
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QCOMPARE(boxes.boxes[0].prompt, QString("Run-time error: overflow."));
        QCOMPARE(boxes.boxes[0].style, 48);
    }

    void realMessageBox_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("icon");
        QTest::newRow("plain") << 0 << int(QMessageBox::NoIcon);
        QTest::newRow("exclamation") << 48 << int(QMessageBox::Warning);
    }

    void realMessageBox()
    {
        QFETCH(int, style);
        QFETCH(int, icon);
        InstallQtMessageBox();
        SetApplicationTitle(u"Ping");
        QString title, text;
        // Starts at a value that is no icon, since 0 is NoIcon and a box that was never seen would
        // otherwise pass for the plain row.
        int seenIcon = -1;
        int buttons = 0;
        // Queued before MsgBox, which does not return until the box is answered; the callback runs
        // in the box's own event loop and clicks OK.
        QTimer::singleShot(0, qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            seenIcon = box->icon();
            buttons = int(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
        toolkit::MsgBox(u"Something to say.", style);
        // Takes the real service out again, so that no later test opens a box that waits for a
        // user.
        toolkit::InstallMessageBoxService(nullptr);
        QCOMPARE(title, QString("Ping"));
        QCOMPARE(text, QString("Something to say."));
        QCOMPARE(seenIcon, icon);
        QCOMPARE(buttons, 1);
    }

    // The system's save dialog as a user answers it: over the form, with the title, the name and
    // the types asked for; the path typed (with the type's extension when it has none) and the
    // type chosen come back, a cancel gives none.
    void realSaveDialog_data()
    {
        QTest::addColumn<int>("chooseType"); // -1: cancel
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("cancelled") << -1 << QString() << QString();
        QTest::newRow("CSV") << 0 << QString("a.csv") << QString("a.csv");
        QTest::newRow("no extension, CSV") << 0 << QString("report") << QString("report.csv");
        QTest::newRow("no extension, text chosen")
            << 1 << QString("report") << QString("report.txt");
        // A folder of that name where the program runs is no folder of the one shown.
        QTest::newRow("a folder's name only where the program runs")
            << 1 << QString("elsewhere") << QString("elsewhere.txt");
    }

    void realSaveDialog()
    {
        QFETCH(int, chooseType);
        QFETCH(QString, name);
        QFETCH(QString, saved);
        Form &f = MakeForm();
        f.Show();
        // Two folders: the one the dialog shows and the one the program runs in. Only the latter
        // has an "elsewhere" inside, so a typed name looked up against the running folder would be
        // taken for a folder.
        QTemporaryDir dir, running;
        QVERIFY(dir.isValid() && running.isValid());
        QVERIFY(QDir(running.path()).mkpath(u"elsewhere"_qs));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(running.path()));
        // Declared after the temporary folders and so run before they are removed: the program has
        // left the running folder by then.
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        const QString path = dir.filePath(name);
        QString title, offered;
        QStringList filters;
        QWidget *parent = nullptr;
        QTimer::singleShot(0, qApp, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            parent = dialog->parentWidget();
            offered = dialog->selectedFiles().value(0);
            if (chooseType < 0) {
                dialog->reject();
                return;
            }
            // The type chosen as the user chooses it, in the dialog's list of types.
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            if (!types)
                return;
            types->setCurrentIndex(chooseType);
            // Setting the index from code does not send the signals of a user's choice, and the
            // dialog follows those, so they are emitted by hand.
            Q_EMIT types->activated(chooseType);
            Q_EMIT types->textActivated(types->currentText());
            dialog->selectFile(path);
            // QFileDialog keeps accept() protected while QDialog has it public; being virtual, the
            // call still reaches the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept(); // as the Save button does
        });
        const std::optional<SaveAnswer> answer = AskSavePath(
            f, {u"Save As", u"session.csv", {{u"CSV", u"csv"}, {u"Text", u"txt"}}, 0, {}});
        // Read after the call has returned, from what the callback noted while the dialog was
        // open.
        QCOMPARE(title, QString("Save As"));
        QCOMPARE(filters, (QStringList{"CSV (*.csv)", "Text (*.txt)"}));
        QCOMPARE(parent, Widget(f));
        QVERIFY2(offered.endsWith("/session.csv"), qPrintable(offered));
        if (chooseType < 0) {
            QVERIFY(!answer);
            return;
        }
        QVERIFY(answer);
        // The extension is that of the chosen type: "report" comes back as "report.csv" for type 0
        // and as "report.txt" for type 1, while "a.csv" keeps the one it has.
        QCOMPARE(ToQt(answer->path), dir.filePath(saved));
        QCOMPARE(int(answer->type), chooseType);
    }

    // A name typed without an extension is asked about when the file with the type's extension
    // exists: the dialog never replaces a file unasked.
    void realSaveDialogAsksBeforeReplacing()
    {
        Form &f = MakeForm();
        f.Show();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty file is enough, as only its existence matters. The name typed below is
        // "report", so the clash appears once the extension is added.
        QFile existing(dir.filePath("report.csv"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QString asked;
        QTimer::singleShot(0, qApp, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The question comes up inside accept: answered No, and the dialog is then left.
            QTimer::singleShot(0, qApp, [&, dialog] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = box->text();
                    box->button(QMessageBox::No)->click();
                }
                // Done with or without a question, so that AskSavePath returns in either case; if
                // none came up, the check on its text fails.
                dialog->reject();
            });
            dialog->selectFile(dir.filePath("report"));
            static_cast<QDialog *>(dialog)->accept();
        });
        const std::optional<SaveAnswer> answer = AskSavePath(
            f, {u"Save As", u"session.csv", {{u"CSV", u"csv"}, {u"Text", u"txt"}}, 0, {}});
        QVERIFY2(asked.contains("report.csv"), qPrintable(asked));
        QVERIFY(!answer);
    }

    // The dialog starts in the folder asked for; with none, in the user's documents folder, or
    // the home folder where there is none: never in the folder the program was started in.
    void realSaveDialogStartsInItsFolder_data()
    {
        QTest::addColumn<QString>("asked");    // under the test's home; empty: none
        QTest::addColumn<bool>("documents");   // whether the home has a Documents folder
        QTest::addColumn<QString>("startsIn"); // under the test's home
        QTest::newRow("a folder asked") << u"logs"_qs << true << u"logs"_qs;
        QTest::newRow("none: the documents") << QString() << true << u"Documents"_qs;
        QTest::newRow("none, and no documents: home") << QString() << false << QString();
    }

    void realSaveDialogStartsInItsFolder()
    {
        QFETCH(QString, asked);
        QFETCH(bool, documents);
        QFETCH(QString, startsIn);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath(u"logs"_qs));
        // The desktop's record of the user's folders is read from the configuration folder. An
        // empty one of the test's own keeps the real user's settings out, so the documents folder
        // is looked for under the test's home.
        QVERIFY(QDir(home.path()).mkpath(u"config"_qs));
        if (documents)
            QVERIFY(QDir(home.path()).mkpath(u"Documents"_qs));
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Puts both variables back before the temporary home is removed, also when a check fails.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_qs)));
        Form &f = MakeForm();
        f.Show();
        QString folder;
        QTimer::singleShot(0, qApp, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                // Read before the dialog is dismissed, as the folder it opened in is all this test
                // wants to know.
                folder = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        SaveRequest request{
            u"Save As", u"session.csv", {{u"CSV", u"csv"}, {u"Text", u"txt"}}, 0, {}};
        // Left empty when no folder is asked, which is how a request says that it has none.
        if (!asked.isEmpty())
            request.folder = FromQt(home.filePath(asked));
        QVERIFY(!AskSavePath(f, request));
        QCOMPARE(folder, startsIn.isEmpty() ? QDir(home.path()).absolutePath()
                                            : QDir(home.path()).absoluteFilePath(startsIn));
    }

    // The name of an existing folder typed in the name box opens that folder, as the Windows
    // dialog does, with the type chosen still chosen; the name typed next is saved in it. Qt's own
    // would save "reports.csv" beside the folder, or ".csv" inside it.
    void realSaveDialogOpensATypedFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("chooseType");
        QTest::newRow("its name, text chosen") << u"reports"_qs << 1;
        QTest::newRow("its name and a slash, CSV") << u"reports/"_qs << 0;
    }

    void realSaveDialogOpensATypedFolder()
    {
        QFETCH(QString, typed);
        QFETCH(int, chooseType);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(u"reports"_qs));
        Form &f = MakeForm();
        f.Show();
        QString openedIn, typeShown;
        int types = -1;
        bool stayedOpen = false;
        QTimer::singleShot(0, qApp, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // Dismisses the dialog so that the blocking call returns; the check that it stayed
            // open then fails.
            if (!combo || !name) {
                dialog->reject();
                return;
            }
            combo->setCurrentIndex(chooseType);
            Q_EMIT combo->activated(chooseType);
            Q_EMIT combo->textActivated(combo->currentText());
            name->setText(typed);
            static_cast<QDialog *>(dialog)->accept(); // as Enter in the name box does
            // Read straight after accept(): for a folder's name it must have changed the folder
            // and not finished the dialog.
            stayedOpen = dialog->isVisible();
            openedIn = dialog->directory().absolutePath();
            // The folder read, as it is before a user types again.
            QTimer::singleShot(100, dialog, [&, dialog, combo, name] {
                // Opening the folder must leave the list of types whole, with the same one chosen.
                types = combo->count();
                typeShown = combo->currentText();
                // A plain name now, with no extension: with type 1 it must come back as
                // "reports/session.txt", inside the folder just opened.
                name->setText(u"session"_qs);
                static_cast<QDialog *>(dialog)->accept();
            });
        });
        const std::optional<SaveAnswer> answer =
            AskSavePath(f, {u"Save As",
                            u"session.csv",
                            {{u"CSV", u"csv"}, {u"Text", u"txt"}},
                            0,
                            FromQt(dir.path())});
        QVERIFY(stayedOpen);
        QCOMPARE(openedIn, QDir(dir.filePath(u"reports"_qs)).absolutePath());
        QCOMPARE(types, 2);
        QCOMPARE(typeShown, chooseType == 1 ? u"Text (*.txt)"_qs : u"CSV (*.csv)"_qs);
        QVERIFY(answer);
        QCOMPARE(ToQt(answer->path), dir.filePath(chooseType == 1 ? u"reports/session.txt"_qs
                                                                  : u"reports/session.csv"_qs));
        QCOMPARE(int(answer->type), chooseType);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"reports.csv"_qs)));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"reports.txt"_qs)));
    }

private:
    // Takes a bare handle where SetStops needs a living list. The two stops rise and are valid in
    // themselves, so a result of 0 can only be due to the handle.
    static win32::LRESULT SetStopsOn(win32::HWND h)
    {
        std::int32_t stops[] = {0, 10};
        return win32::SendMessageA(h, win32::LB_SETTABSTOPS, 2,
                                   reinterpret_cast<win32::LPARAM>(stops));
    }
};

// Supplies main with a QApplication, which the widgets need. The include after it brings in the
// meta-object code of the class above, necessary because the class is declared in a source file.
QTEST_MAIN(tst_Toolkit)
#include "tst_toolkit_linux.moc"
