// The list box's widget: what it shows after lines come and go must be what a freshly drawn
// view of the same lines shows, read back from the window's own pixels.
#include "platform/toolkit/listtext.h"
#include "platform/toolkit/qt/lineview.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "tests/support/hover_qt.h"
#include "tests/support/text.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <ctime>

using toolkit::LineView;

using fakes::Hover;

namespace {

// Three columns parted by tabs, as the list gets them. The number makes the lines differ, so both
// the text and the pixels tell which line is where.
QString LineText(int i)
{
    return QStringLiteral("Reply from 127.0.0.1\t%1 ms\t[ ip success ]").arg(i);
}

// What the window shows of `view`, taken from its backing store, not drawn again.
QImage OnScreen(QWidget &top, LineView &view)
{
    // Lets pending scrolls and paints reach the window first; otherwise the picture could be one
    // change behind.
    QCoreApplication::processEvents();
    QPoint at = view.viewport()->mapTo(&top, QPoint(0, 0));
    QSize size = view.viewport()->size();
    // The grab is made from the top-level window, so the rectangle is the viewport's place within
    // it. Converting to one pixel format lets two pictures be compared with == and single pixels
    // be read as plain RGB.
    return top.screen()
        ->grabWindow(top.winId(), at.x(), at.y(), size.width(), size.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A window with a list in it and a second widget that can take the focus. The window owns both
// through Qt's parent relation, so `view` is valid as long as the Shown lives and must not be
// deleted. Showing it does not wait; tests that read pixels or need the focus wait themselves.
struct Shown {
    QWidget top;
    LineView *view;
    Shown()
    {
        top.resize(420, 240);
        // First in the focus chain, so the list has the focus only when a test gives it.
        auto *elsewhere = new QWidget(&top);
        elsewhere->setFocusPolicy(Qt::StrongFocus);
        // Below the list, which ends at y = 210, so it covers none of the pixels read back.
        elsewhere->setGeometry(10, 215, 20, 20);
        view = new LineView(&top);
        view->setGeometry(10, 10, 400, 200);
        top.show();
    }
};

// The window's face, Liberation Sans or a metric-compatible one.
QFont WindowFont(int points)
{
    return QFont(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}, points);
}

// Where the menu that `open` brings up appears, on the screen; closed at once. (-1, -1) when
// none opens.
QPoint MenuOpenedBy(const std::function<void()> &open)
{
    // A menu run with exec() keeps open() from returning, so the timer is started beforehand and
    // fires inside the menu's own event loop. Closing the menu there ends that loop and lets
    // open() return. If no menu comes up, the timer is destroyed with this function and `at` stays
    // (-1, -1).
    QPoint at(-1, -1);
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, &look, [&at] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            at = menu->pos();
            menu->close();
        }
    });
    look.start(0);
    open();
    return at;
}

void MakeCurrent(LineView &view, int line)
{
    QTest::keyClick(&view, Qt::Key_Home);
    for (int i = 0; i < line; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
}

void GiveFocus(Shown &s)
{
    // A widget has the focus only in the active window, so activation comes first and is waited
    // for. The checking macros return from this function alone; a test that calls it goes on,
    // though it is marked as failed.
    s.top.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.top));
    s.view->setFocus();
    QTRY_VERIFY(s.view->hasFocus());
}

// What the list offered as the primary selection, in order.
QStringList offered;
// A plain function, as it is handed over in place of the desktop's offer; that is why it writes to
// a list outside any object. The test empties the list before it starts.
void RecordOffer(QObject *, const QString &text)
{
    offered << text;
}

// Carries out one step of a selection script on `view`, then lets the list settle.
void Step(LineView &view, const QString &step)
{
    const QStringList words = step.split(u' ');
    // Asks for the line's place when the step runs, so scrolling or a dropped line in an earlier
    // step is taken into account. Mouse events go to the viewport and keys to the view, as a
    // scroll area receives them.
    auto at = [&](int line) { return view.LineRect(line).center(); };
    if (words[0] == "click")
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(words[1].toInt()));
    else if (words[0] == "shift-click")
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(words[1].toInt()));
    else if (words[0] == "down")
        QTest::keyClick(&view, Qt::Key_Down);
    else if (words[0] == "shift-down")
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    else if (words[0] == "ctrl-a")
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    else if (words[0] == "drop")
        view.Append(QStringLiteral("new"), true);
    else if (words[0] == "drag") { // from one line to another, with no pause between
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(words[1].toInt()));
        // Moves line by line: "drag 1 5" presses on 1, moves over 2, 3, 4 and 5 and releases on 5.
        // The second number must be the larger one, or there is no move at all.
        for (int line = words[1].toInt() + 1; line <= words[2].toInt(); ++line) {
            // A move has no button of its own, so the button is NoButton, while the held left
            // button is given in the second argument. Without that the list could not tell
            // dragging from hovering.
            QMouseEvent move(QEvent::MouseMove, at(line), view.viewport()->mapToGlobal(at(line)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &move);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(words[2].toInt()));
    } else
        QFAIL(qPrintable("no such step: " + step));
    QCoreApplication::processEvents();
}

} // namespace

// The tests fill a Shown through Append() and drive it with real key, mouse and scroll bar input.
// Where the drawing matters, the live window is compared pixel by pixel with a second one that
// received the final lines at once: a view that scrolls its old pixels and repaints a part can go
// wrong where one drawn whole does not.
class tst_LineView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawnLikeAFreshView_data()
    {
        QTest::addColumn<int>("before");   // lines added plainly
        QTest::addColumn<int>("dropping"); // lines added while the first goes
        QTest::addColumn<int>("scrollTo"); // -1: follow the end
        QTest::addColumn<int>("current");  // the current line, -1 none
        QTest::addColumn<bool>("focused"); // the list has the focus
        QTest::newRow("growing, following the end") << 40 << 0 << -1 << -1 << false;
        QTest::newRow("full, following the end") << 40 << 25 << -1 << -1 << false;
        QTest::newRow("full, scrolled back") << 40 << 5 << 6 << -1 << false;
        QTest::newRow("full, at the top") << 40 << 3 << 0 << -1 << false;
        QTest::newRow("fewer lines than rows") << 4 << 2 << -1 << -1 << false;
        QTest::newRow("focused, at the top") << 40 << 3 << 0 << -1 << true;
        QTest::newRow("focused, a line current, scrolled back") << 40 << 5 << 6 << 12 << true;
        QTest::newRow("focused, following the end") << 40 << 7 << -1 << 38 << true;
        QTest::newRow("focused, fewer lines than rows") << 4 << 2 << -1 << 3 << true;
        QTest::newRow("focused, none current, fewer lines than rows") << 4 << 2 << -1 << -1 << true;
        // The current line is the first and is dropped, so afterwards no line is current, and the
        // focus has to be shown the way a fresh list without a current line shows it.
        QTest::newRow("focused, the current line goes") << 4 << 1 << -1 << 0 << true;
        // The top line goes from 1 to 0 as the first line is dropped, which brings the row marked
        // for the focus into view.
        QTest::newRow("focused, none current, scrolled back to the first")
            << 40 << 1 << 1 << -1 << true;
    }

    void drawnLikeAFreshView()
    {
        QFETCH(int, before);
        QFETCH(int, dropping);
        QFETCH(int, scrollTo);
        QFETCH(int, current);
        QFETCH(bool, focused);
        Shown live;
        QVERIFY(QTest::qWaitForWindowExposed(&live.top));
        if (focused)
            GiveFocus(live);
        // The number of the next line to add. From here on the live view holds the lines from next
        // - before up to next - 1 once it is full.
        int next = 0;
        for (; next < before; ++next) {
            // Events are processed after each line, so each one is scrolled and painted by itself.
            // Added in one go they would be drawn together, and faults of step-by-step drawing
            // could not appear.
            live.view->Append(LineText(next));
            live.view->ScrollToBottom();
            QCoreApplication::processEvents();
        }
        if (current >= 0) {
            MakeCurrent(*live.view, current);
            // Going to the current line scrolled the view up; this puts it back to the end before
            // lines start to drop.
            live.view->ScrollToBottom();
        }
        if (scrollTo >= 0)
            live.view->verticalScrollBar()->setValue(scrollTo);
        for (int k = 0; k < dropping; ++k, ++next) {
            // With `true` the first line goes as the new one comes, so the count stays the same.
            // The view does not follow the end by itself: the caller scrolls after each line.
            live.view->Append(LineText(next), true);
            if (scrollTo < 0)
                live.view->ScrollToBottom();
            QCoreApplication::processEvents();
        }
        // With 40 lines and 25 more, next is 65: the list still has 40 lines, from 25 to 64.
        QCOMPARE(live.view->Count(), before);
        QCOMPARE(live.view->Line(0), LineText(next - before));
        QCOMPARE(live.view->Line(before - 1), LineText(next - 1));

        // Taken before the second window exists. That window may cover this one, and giving it the
        // focus takes the focus, and with it the outline, away from here.
        const QImage shown = OnScreen(live.top, *live.view);
        Shown fresh;
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.top));
        if (focused)
            GiveFocus(fresh);
        for (int i = next - before; i < next; ++i)
            fresh.view->Append(LineText(i));
        if (current >= 0)
            QCOMPARE(live.view->Current(), std::max(-1, current - dropping));
        if (live.view->Current() >= 0) {
            // The index has moved but the line has not changed: its text still carries the number
            // it had when it was made current.
            QCOMPARE(live.view->Line(live.view->Current()), LineText(current));
            MakeCurrent(*fresh.view, live.view->Current());
        }
        // Set after MakeCurrent(), whose keys scroll the view. Both windows must start at the same
        // line, or the pictures could not match.
        fresh.view->verticalScrollBar()->setValue(live.view->TopLine());
        QCOMPARE(fresh.view->TopLine(), live.view->TopLine());
        if (scrollTo > 0) // scrolled back, the same lines stay in view
            QCOMPARE(live.view->TopLine(), scrollTo - dropping);
        QCOMPARE(shown, OnScreen(fresh.top, *fresh.view));
    }

    void selectionFollowsItsLines()
    {
        Shown s;
        for (int i = 0; i < 30; ++i)
            s.view->Append(LineText(i));
        s.view->setFocus();
        QTest::keyClick(s.view, Qt::Key_Home);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(s.view, Qt::Key_Down);
        // Anchor and current line are now 5 and 6, a selection of two lines that the drops below
        // can cut in half.
        QTest::keyClick(s.view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(s.view->Anchor(), 5);
        QCOMPARE(s.view->Current(), 6);
        // After two drops the selected lines sit at indices 3 and 4; reading them by text shows
        // that the selection moved with them.
        s.view->Append(LineText(30), true);
        s.view->Append(LineText(31), true);
        QCOMPARE(s.view->Line(s.view->Anchor()), LineText(5));
        QCOMPARE(s.view->Line(s.view->Current()), LineText(6));
        for (int k = 0; k < 4; ++k)
            s.view->Append(LineText(32 + k), true); // line 5 goes: the selection starts at 0
        QCOMPARE(s.view->Anchor(), 0);
        QCOMPARE(s.view->Current(), 0);
        QCOMPARE(s.view->Line(0), LineText(6));
    }

    void keys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("current");
        QTest::newRow("down from nothing") << QList<int>{Qt::Key_Down} << false << 0 << 0;
        QTest::newRow("end") << QList<int>{Qt::Key_End} << false << 99 << 99;
        QTest::newRow("end, up") << QList<int>{Qt::Key_End, Qt::Key_Up} << false << 98 << 98;
        QTest::newRow("shift end") << QList<int>{Qt::Key_Down, Qt::Key_End} << true << 0 << 99;
        QTest::newRow("past the top")
            << QList<int>{Qt::Key_Home, Qt::Key_PageUp} << false << 0 << 0;
        QTest::newRow("past the end")
            << QList<int>{Qt::Key_End, Qt::Key_PageDown} << false << 99 << 99;
    }

    void keys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, shift);
        QFETCH(int, anchor);
        QFETCH(int, current);
        Shown s;
        for (int i = 0; i < 100; ++i)
            s.view->Append(LineText(i));
        // Shift is held from the second key on, so the first one sets the anchor: Down puts it at
        // 0, and Shift+End extends from there to 99.
        for (qsizetype k = 0; k < keys.size(); ++k)
            QTest::keyClick(s.view, Qt::Key(keys[k]),
                            shift && k > 0 ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(s.view->Anchor(), anchor);
        QCOMPARE(s.view->Current(), current);
        // The current line is in view.
        QVERIFY(current >= s.view->TopLine());
        // The division drops a row cut off at the bottom, so the current line has to lie among the
        // rows seen in full.
        QVERIFY(current < s.view->TopLine() + s.view->viewport()->height() / s.view->RowHeight());
    }

    void keyboardMenuOpensAtTheCurrentLine_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<int>("scrollTo");
        QTest::addColumn<QString>("how"); // "menu key", "shift f10" or "mouse"
        QTest::addColumn<int>("line");    // where the menu opens, -1: at the pointer
        QTest::newRow("menu key") << 20 << 3 << 0 << "menu key" << 3;
        QTest::newRow("shift f10") << 20 << 3 << 0 << "shift f10" << 3;
        // With no current line the menu belongs to the first line, the same row that carries the
        // focus outline in that case.
        QTest::newRow("menu key, none current: the first") << 20 << -1 << 0 << "menu key" << 0;
        QTest::newRow("menu key, the current line scrolled away")
            << 100 << 50 << 0 << "menu key" << 50;
        QTest::newRow("shift f10, the current line scrolled away")
            << 100 << 5 << 80 << "shift f10" << 5;
        QTest::newRow("the mouse opens it at the pointer") << 20 << 3 << 0 << "mouse" << -1;
    }

    void keyboardMenuOpensAtTheCurrentLine()
    {
        QFETCH(int, lines);
        QFETCH(int, current);
        QFETCH(int, scrollTo);
        QFETCH(QString, how);
        QFETCH(int, line);
        Shown s;
        // QMenu shifts itself to stay on the screen. In the corner there is room for it to open
        // exactly where it is asked to, which the comparison of positions needs.
        s.top.move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&s.top));
        GiveFocus(s);
        for (int i = 0; i < lines; ++i)
            s.view->Append(LineText(i));
        if (current >= 0)
            MakeCurrent(*s.view, current);
        // Must follow MakeCurrent(), which scrolls the current line into view; the rows with that
        // line scrolled away depend on this order.
        s.view->verticalScrollBar()->setValue(scrollTo);
        QCoreApplication::processEvents();
        // The pointer rests on another line: the platform puts it into a Menu key's event.
        const QPoint pointer =
            s.view->viewport()->mapToGlobal(QPoint(30, 7 * s.view->RowHeight() + 3));
        QCursor::setPos(pointer);
        const QPoint at = MenuOpenedBy([&] {
            // Shift+F10 is sent as a key press, so the list has to open the menu from the key
            // itself. The other two are sent as the context menu events that the platform would
            // deliver.
            if (how == "shift f10") {
                QTest::keyClick(s.view, Qt::Key_F10, Qt::ShiftModifier);
                return;
            }
            auto reason = how == "mouse" ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard;
            QContextMenuEvent menu(reason, s.view->viewport()->mapFromGlobal(pointer), pointer);
            // A mouse event reaches the widget under the pointer, the viewport; a keyboard one
            // goes to the widget with the focus, the view. Both carry the pointer's position,
            // which the list must use for the mouse and disregard for the key.
            QCoreApplication::sendEvent(how == "mouse" ? s.view->viewport() : s.view, &menu);
        });
        if (line < 0) {
            QCOMPARE(at, pointer);
            return;
        }
        // Asked for after the menu was opened, so it is the place after the list has scrolled the
        // line into view.
        const QRect r = s.view->LineRect(line);
        QVERIFY2(s.view->viewport()->rect().contains(r), "the line is in view");
        // The menu's corner is one row height from the left edge and at the middle of the line.
        QCOMPARE(at, s.view->viewport()->mapToGlobal(QPoint(r.height(), r.center().y())));
        // What the platform asks for a Menu key: the same line.
        const QRect cursor = s.view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QCOMPARE(s.view->mapToGlobal(cursor.center()).y(), at.y());
        QCOMPARE(s.view->Current(), current); // opening it selects nothing
    }

    void selectingOffersThePrimarySelection_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<QList<int>>>("offers"); // the lines of each offer
        QTest::newRow("nothing selected, nothing offered") << QStringList{} << QList<QList<int>>{};
        QTest::newRow("a click") << QStringList{"click 2"} << QList<QList<int>>{{2}};
        QTest::newRow("shift+click extends")
            << QStringList{"click 2", "shift-click 4"} << QList<QList<int>>{{2}, {2, 3, 4}};
        // Each key that changes the selection makes its own offer, unlike the drag below, where
        // the lines passed on the way are not offered.
        QTest::newRow("shift+arrows") << QStringList{"click 1", "shift-down", "shift-down"}
                                      << QList<QList<int>>{{1}, {1, 2}, {1, 2, 3}};
        QTest::newRow("an arrow moves it")
            << QStringList{"click 1", "down"} << QList<QList<int>>{{1}, {2}};
        QTest::newRow("ctrl+a: every line")
            << QStringList{"ctrl-a"} << QList<QList<int>>{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
        QTest::newRow("a drag: once, at its end")
            << QStringList{"drag 1 5"} << QList<QList<int>>{{1, 2, 3, 4, 5}};
        QTest::newRow("the same line again: no new offer")
            << QStringList{"click 2", "click 2"} << QList<QList<int>>{{2}};
        QTest::newRow("a selected line goes: what stays")
            << QStringList{"click 0", "shift-click 2", "drop"}
            << QList<QList<int>>{{0}, {0, 1, 2}, {1, 2}};
        // The selected line moves from index 4 to 3, but its text is the same, so an offer would
        // bring nothing new.
        QTest::newRow("an unselected line goes: nothing new")
            << QStringList{"click 4", "drop"} << QList<QList<int>>{{4}};
    }

    void selectingOffersThePrimarySelection()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<QList<int>>, offers);
        offered.clear();
        // Replaces the function that offers text to the desktop and keeps the earlier one, so the
        // test leaves the real primary selection alone and can put things back at the end.
        const toolkit::SelectionOffer desktop = toolkit::InstallSelectionOffer(RecordOffer);
        {
            // The inner block destroys the window while the recorder is still installed. Events
            // left over are then processed, and the earlier function returns last, so a late offer
            // cannot reach the desktop.
            Shown s;
            QVERIFY(QTest::qWaitForWindowExposed(&s.top));
            for (int i = 0; i < 10; ++i)
                s.view->Append(LineText(i));
            QCoreApplication::processEvents();
            for (const QString &step : steps)
                Step(*s.view, step);
            // An offer is its lines joined by line breaks, without one at the end. Comparing the
            // whole list checks the number and the order of the offers as well as their text.
            QStringList expected;
            for (const QList<int> &lines : offers) {
                QStringList text;
                for (int line : lines)
                    text << LineText(line);
                expected << text.join(u'\n');
            }
            QCOMPARE(offered, expected);
            if (!offers.isEmpty())
                QCOMPARE(s.view->SelectionText(), expected.last());
        }
        QCoreApplication::processEvents();
        toolkit::InstallSelectionOffer(desktop);
    }

    void focusMarksTheCurrentLine_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("marked"); // the line with the dotted outline, -1: none
        QTest::newRow("a selected current line") << 10 << 2 << true << 2;
        QTest::newRow("no current line: the first") << 10 << -1 << true << 0;
        QTest::newRow("an empty list: where the first goes") << 0 << -1 << true << 0;
        QTest::newRow("the last line") << 10 << 9 << true << 9;
        QTest::newRow("without the focus, nothing") << 10 << 2 << false << -1;
    }

    void focusMarksTheCurrentLine()
    {
        QFETCH(int, lines);
        QFETCH(int, current);
        QFETCH(bool, focused);
        QFETCH(int, marked);
        // Four clearly different colours, so a pixel tells background from text and a selected row
        // from a plain one.
        const QColor base(13, 3, 97), text(0, 255, 255), highlight(200, 0, 0),
            highlighted(255, 255, 0);
        Shown s;
        QPalette palette = s.view->palette();
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, highlighted);
        s.view->setPalette(palette);
        QVERIFY(QTest::qWaitForWindowExposed(&s.top));
        // The focus is given in the unfocused case too and taken away again below, so that case
        // checks that the outline disappears and not just that it was never drawn.
        GiveFocus(s);
        for (int i = 0; i < lines; ++i)
            s.view->Append(LineText(i));
        if (current >= 0)
            MakeCurrent(*s.view, current);
        QCOMPARE(s.view->Current(), current);
        if (!focused) {
            // The first child is the extra widget that Shown creates before the list.
            s.top.findChildren<QWidget *>().first()->setFocus();
            QTRY_VERIFY(!s.view->hasFocus());
        }
        const QImage shown = OnScreen(s.top, *s.view);

        // Each row's outline: dotted in the row's text colour, every other pixel, on the marked
        // row only; the pixels between keep the row's background.
        for (int row = 0; row < std::max(lines, 1); ++row) {
            const QRect r = s.view->LineRect(row);
            const bool selected = row == current;
            const QRgb fill = (selected ? highlight : base).rgb();
            const QRgb dot = (selected ? highlighted : text).rgb();
            std::vector<QPoint> outline;
            // The corners come in with the top and bottom edges, so the loop over the right edge
            // runs between them.
            for (int x = r.left(); x <= r.right(); ++x)
                outline.insert(outline.end(), {QPoint(x, r.top()), QPoint(x, r.bottom())});
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                outline.push_back(QPoint(r.right(), y));
            // The dots may start on the corner pixel or on the one beside it; both patterns are
            // accepted, and the corner shows which it is. In a row that begins at x = 0, a dot in
            // the corner gives phase 0 and dots at x = 0, 2, 4; otherwise phase is 1 and the dots
            // are at 1, 3, 5.
            const int phase = shown.pixel(r.topLeft()) == dot ? 0 : 1;
            for (QPoint p : outline) {
                // Adding x and y makes the dots alternate down the right edge as well as along the
                // top and bottom, and carry on around the corner.
                const bool dotted = row == marked && (p.x() + p.y() - r.top() + phase) % 2 == 0;
                QVERIFY2(
                    shown.pixel(p) == (dotted ? dot : fill),
                    qPrintable(QStringLiteral("row %1 at %2,%3").arg(row).arg(p.x()).arg(p.y())));
            }
        }
    }

    void tabStopsInWholePixelCharacters_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("width"); // the average character width, 0: worked out here
        // The window's font, at 96 dots per inch: six pixels, as the native list box has it.
        QTest::newRow("window font, 8 pt") << WindowFont(8) << 6;
        for (int px : {9, 11, 13, 16, 21, 30}) {
            QFont f = WindowFont(8);
            // Replaces the point size, so these rows do not depend on the screen's resolution.
            // Their width column is 0, and just the formula is compared.
            f.setPixelSize(px);
            QTest::addRow("%d px", px) << f << 0;
        }
    }

    void tabStopsInWholePixelCharacters()
    {
        QFETCH(QFont, font);
        QFETCH(int, width);
        Shown s;
        s.view->setFont(font);
        const QFontMetrics metrics(font);
        int cx = 0;
        // Adds the widths of the 52 letters: c + 32 is the lower case form of c in ASCII.
        for (char c = 'A'; c <= 'Z'; ++c)
            cx += metrics.horizontalAdvance(QChar(c)) + metrics.horizontalAdvance(QChar(c + 32));
        // cx / 26 is twice the average width, and adding 1 before halving rounds a half up: a sum
        // of 286 gives 11, then 12 / 2 = 6.
        const int w = (cx / 26 + 1) / 2;
        if (width)
            QCOMPARE(w, width);
        QCOMPARE(LineView::AverageCharWidth(font), w);
        // Tab stops are in quarters of the average character width. With a width of 6, stop 125
        // lies at 187.5 pixels, rounded to 188, and stop 200 at 300.
        s.view->SetTabStops({0, 125, 200});
        const std::vector<int> at =
            s.view->Offsets(QStringLiteral("Reply from 10.1.2.3\t23 ms\t[ ip success ]"));
        QCOMPARE(at.size(), std::size_t{3});
        QCOMPARE(at[0], 0);
        QCOMPARE(at[1], int(std::lround(125 * w / 4.0)));
        // Needs no rounding: 200 * w is divisible by 4 for whatever whole width.
        QCOMPARE(at[2], 200 * w / 4);
        // An IPv6 address too long for the first column: kept columns leave the time and the
        // words in them, as every IPv4 line has them.
        s.view->SetKeepColumns(true);
        for (const char *address :
             {"fd00:1234:5678:9abc:def0:fedc:ba98:7654", "fe80::1234:5678:9abc:def0%4294967295"}) {
            const QString line = QStringLiteral("Reply from %1\t0 ms\t[ ip success ]").arg(address);
            // Makes sure that the address really runs past the second column's stop in this font;
            // otherwise the comparison that follows would prove nothing.
            QVERIFY(QFontMetrics(font).horizontalAdvance(line.section(u'\t', 0, 0)) > at[1]);
            QCOMPARE(s.view->Offsets(line), at);
        }
    }

    void toolTipShowsTheWholeLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown"); // before the send time
        // Tabs become " | " in the tooltip. An empty address keeps its blank, which is why the
        // last row has two blanks before the bar.
        QTest::newRow("success") << "Reply from 127.0.0.1\t3 ms\t[ ip success ]"
                                 << "Reply from 127.0.0.1 | 3 ms | [ ip success ]";
        QTest::newRow("words past the list's right edge")
            << "Reply from 10.200.200.200\t0 ms\t[ ip dest host unreachable ]"
            << "Reply from 10.200.200.200 | 0 ms | [ ip dest host unreachable ]";
        QTest::newRow("IPv6 address of 39 characters, drawn shortened")
            << "Reply from fd00:1234:5678:9abc:def0:fedc:ba98:7654\t0 ms\t[ ip success ]"
            << "Reply from fd00:1234:5678:9abc:def0:fedc:ba98:7654 | 0 ms | [ ip success ]";
        QTest::newRow("no address") << "Reply from \t0 ms\t[ ip bad destination ]"
                                    << "Reply from  | 0 ms | [ ip bad destination ]";
    }

    void toolTipShowsTheWholeLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        Shown s;
        const qint64 when = 1797921425000; // 2026-12-22T06:37:05Z
        // 750 ms earlier falls into the previous second, 06:37:04, so the two lines show different
        // times and a tooltip with the other line's time is noticed.
        s.view->Append(LineText(1), false, when - 750);
        s.view->Append(line, false, when);
        QCOMPARE(Hover(*s.view, 1), shown + u'\n' + LineView::TimeText(when));
        QCOMPARE(Hover(*s.view, 0),
                 LineText(1).replace(u'\t', u" | "_qs) + u'\n' + LineView::TimeText(when - 750));
        // Below the last line there is nothing to show.
        QTRY_VERIFY(!QToolTip::isVisible());
        // The list has two lines, so row 5 is a place in the viewport with no line under it.
        QPoint below = s.view->LineRect(5).center();
        QHelpEvent help(QEvent::ToolTip, below, s.view->viewport()->mapToGlobal(below));
        QCoreApplication::sendEvent(s.view->viewport(), &help);
        QCoreApplication::processEvents();
        QVERIFY(!QToolTip::isVisible());
    }

    void timeTextIsLocalWithItsOffset_data()
    {
        QTest::addColumn<QByteArray>("zone"); // TZ, as POSIX writes it: the offset west of UTC
        QTest::addColumn<QString>("text");
        // 1797921425000 ms is 2026-12-22T06:37:05Z.
        QTest::newRow("UTC") << QByteArray("UTC0") << u"2026-12-22T06:37:05Z"_qs;
        QTest::newRow("east, half hours")
            << QByteArray("<+0530>-5:30") << u"2026-12-22T12:07:05+05:30"_qs;
        QTest::newRow("west, the day before")
            << QByteArray("<-10>10") << u"2026-12-21T20:37:05-10:00"_qs;
        QTest::newRow("single digits padded")
            << QByteArray("<+01>-1") << u"2026-12-22T07:37:05+01:00"_qs;
    }

    void timeTextIsLocalWithItsOffset()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        const QByteArray saved = qgetenv("TZ");
        // qgetenv() returns an empty array both for an unset variable and for an empty one, so
        // whether it was set is remembered separately, to restore it exactly.
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        // Makes the C library read TZ again; the same is needed after the old value is back.
        tzset();
        const QString got = toolkit::ToQt(toolkit::TimeText(1797921425000));
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
        // Compared after the zone is restored: QCOMPARE returns from the test when it fails, which
        // would leave the wrong zone to the tests that follow.
        QCOMPARE(got, text);
    }

    void toolTipAddsTheLineNote_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("added"); // after the time, as the tooltip shows it
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("short") << u"Mend it."_qs << u"\n\nMend it."_qs;
        const QString word = u"abcdefghij"_qs; // six make 65 letters and blanks, seven 76
        const QString seven = QStringList(7, word).join(u' ');
        // Eight words: six fill the first row with 65 characters, and a seventh would make 76,
        // more than 72, so it starts the next row with the eighth.
        QTest::newRow("wrapped at 72")
            << seven + u' ' + word
            << u"\n\n"_qs + QStringList(6, word).join(u' ') + u'\n' + word + u' ' + word;
        const QString long_ = QString(90, u'x');
        // A word of 90 characters is not broken. It gets a row to itself, and the short words on
        // either side go to their own rows.
        QTest::newRow("a word longer than a row")
            << u"a "_qs + long_ + u" b"_qs << u"\n\na\n"_qs + long_ + u"\nb"_qs;
    }

    void toolTipAddsTheLineNote()
    {
        QFETCH(QString, note);
        QFETCH(QString, added);
        Shown s;
        const qint64 when = 1797921425000;
        QStringList asked;
        s.view->note = [&](const QString &line) {
            asked << line;
            return line == LineText(2) ? note : QString();
        };
        s.view->Append(LineText(1), false, when);
        s.view->Append(LineText(2), false, when);
        QVERIFY(asked.isEmpty()); // not when the line comes, only when it is looked at
        const QString head =
            LineText(2).replace(u'\t', u" | "_qs) + u'\n' + LineView::TimeText(when);
        QCOMPARE(Hover(*s.view, 1), head + added);
        // One hover asks once, about the line under the pointer. This is checked before the second
        // hover, which adds to the list.
        QCOMPARE(asked, QStringList{LineText(2)});
        QCOMPARE(Hover(*s.view, 0),
                 LineText(1).replace(u'\t', u" | "_qs) + u'\n' + LineView::TimeText(when));
    }

    void emptyingUpdatesTheScrollBar_data()
    {
        QTest::addColumn<int>("before"); // lines of the earlier session, scrolled to the end
        QTest::addColumn<int>("after");  // lines of the new one
        QTest::newRow("long, then empty") << 100 << 0;
        QTest::newRow("long, then three lines") << 100 << 3;
        QTest::newRow("long, then long again") << 100 << 60;
        QTest::newRow("short, then short") << 3 << 2;
    }

    void emptyingUpdatesTheScrollBar()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.top));
        QScrollBar *bar = s.view->verticalScrollBar();
        // Rows that fit in full; a partly visible one does not count, so the scroll bar is
        // expected as soon as there are more lines than this.
        const int rows = s.view->viewport()->height() / s.view->RowHeight();
        for (int i = 0; i < before; ++i) { // one tick each
            s.view->Append(LineText(i));
            s.view->ScrollToBottom();
            QCoreApplication::processEvents();
        }
        QCOMPARE(bar->isVisible(), before > rows);

        // The bar stands at the end of the long session here. Clearing has to bring its range and
        // value down as well, or the new lines would be shown from a stale position.
        s.view->Clear();
        QCoreApplication::processEvents(); // the wait before the first tick
        for (int i = 0; i < after; ++i) {
            s.view->Append(LineText(i));
            s.view->ScrollToBottom();
            QCoreApplication::processEvents();
        }
        // The last line that can be on top: with 60 lines and 15 rows it would be 45, and 0 when
        // the lines fit.
        QCOMPARE(bar->maximum(), std::max(0, after - rows));
        // Following the end means that bar and top line both stand at the maximum, which is 0 for
        // a short list, where the first line is on top.
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(s.view->TopLine(), bar->maximum());
        QCOMPARE(bar->isVisible(), after > rows);
        // What is shown is what a fresh list of the same lines shows.
        Shown fresh;
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.top));
        for (int i = 0; i < after; ++i)
            fresh.view->Append(LineText(i));
        fresh.view->ScrollToBottom();
        QCOMPARE(OnScreen(s.top, *s.view), OnScreen(fresh.top, *fresh.view));
    }

    void clickSelects()
    {
        Shown s;
        for (int i = 0; i < 10; ++i)
            s.view->Append(LineText(i));
        const int h = s.view->RowHeight();
        // Two pixels into the row with index 2, as rows start at the top of the viewport and are h
        // pixels high.
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + 2));
        QCOMPARE(s.view->Current(), 2);
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(20, 4 * h + 2));
        QCOMPARE(s.view->Anchor(), 2);
        QCOMPARE(s.view->Current(), 4);
        // Ten rows end above y = 150 as long as a row is at most 15 pixels high. A click below the
        // last line leaves the selection as it was.
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, QPoint(20, 150)); // no line
        QCOMPARE(s.view->Current(), 4);
    }
};

// Creates a QApplication, which widgets need, so unlike a test without a GUI this one has to have
// a Qt platform to run on.
QTEST_MAIN(tst_LineView)
#include "tst_lineview.moc"
