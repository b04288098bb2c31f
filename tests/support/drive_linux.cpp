// Input through Qt: mouse and key events delivered to the control's widget as QTest delivers
// them, and clicks with time stamps through the window, where Qt tells double-clicks apart.
#include "tests/support/drive.h"

#include "platform/toolkit/qt/lineview.h"
#include "platform/toolkit/qt/toolkit_qt.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <string>

namespace drive {

using toolkit::Widget;

// Waits for the window to become active, since Qt gives a widget keyboard focus only in the active
// window. A failed wait prints a line and goes on, so the caller is not told.
void Show(toolkit::Form &form)
{
    form.Show();
    if (!QTest::qWaitForWindowActive(Widget(form)))
        std::fprintf(stderr, "drive: the window did not become active\n");
}

void Click(const toolkit::Control &control)
{
    QTest::mouseClick(Widget(control), Qt::LeftButton);
}

// Returns before the click happens. The call is queued on the widget and runs when an event loop
// next turns, which may be a modal loop the caller enters afterwards. The QPointer turns null if
// the widget is destroyed in between, and then nothing is clicked.
void ClickLater(const toolkit::Control &control)
{
    QPointer<QWidget> widget = Widget(control);
    QMetaObject::invokeMethod(
        widget,
        [widget] {
            if (widget)
                QTest::mouseClick(widget, Qt::LeftButton);
        },
        Qt::QueuedConnection);
}

// Sends the order a widget sees from a real double-click: press, release, a double-click event in
// place of the second press, release. No timing is involved, unlike in Clicks.
void DoubleClick(const toolkit::Control &control)
{
    QWidget *widget = Widget(control);
    QTest::mousePress(widget, Qt::LeftButton);
    QTest::mouseRelease(widget, Qt::LeftButton);
    QTest::mouseDClick(widget, Qt::LeftButton);
    QTest::mouseRelease(widget, Qt::LeftButton);
}

// Each entry of `atMs` is a time in milliseconds after a common start, and entries are taken in
// the order given. Only the stamps differ; nothing really waits. With an interval of 400 and a
// clock at 1000, the start is 1401, so {0, 100} stamps the clicks 1401 and 1501, close enough to
// make a double-click.
void Clicks(const toolkit::Control &control, const std::vector<int> &atMs)
{
    QWidget *widget = Widget(control);
    // The native window exists only once the form has been shown, so Show comes first.
    QWindow *window = widget->window()->windowHandle();
    const QPoint global = widget->mapToGlobal(widget->rect().center());
    const QPointF local = window->mapFromGlobal(global);
    // QTest's own clock, moved past the double-click interval so that no earlier click counts.
    int &clock = QTest::lastMouseTimestamp;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    clock += interval + 1;
    const int first = clock;
    for (int at : atMs) {
        clock = first + at;
        // The fourth argument is the buttons held after the event, the fifth the one that changed:
        // a press has the left button in both, a release has none held. Both carry the same stamp.
        qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, clock);
        qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, clock);
    }
    // Past the interval again, so that the next click from any other function here does not pair
    // with the last of these.
    clock += interval + 1;
    QCoreApplication::processEvents();
}

// Delivered straight to the box's widget, whichever widget has the focus.
void Type(const toolkit::TextBox &box, char character)
{
    QTest::keyClick(Widget(box), character);
}

// Queues one call per character, each holding its own copy, so `characters` may go away once this
// returns. An empty string queues nothing.
void TypeLater(toolkit::Form &form, const char *characters)
{
    // Queued as the display's events wait for the event loop, in order, to the window.
    QPointer<QWindow> window = Widget(form)->windowHandle();
    for (const char *c = characters; *c; ++c) {
        const QChar character = QLatin1Char(*c);
        // Qt's codes for letter keys are those of the capitals: 's' gives 0x53, Qt::Key_S, while
        // the event's text stays 's'.
        const int key = character.toUpper().unicode();
        // Queued on the application and not on the window, so a call still runs after the window
        // is gone; the check inside then drops the key.
        QMetaObject::invokeMethod(
            qApp,
            [window, key, character] {
                if (!window)
                    return;
                qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, character);
                qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, character);
            },
            Qt::QueuedConnection);
    }
}

// Sends Alt with the letter to the widget that has the focus, or to the form when none has. The
// letter is raised to its capital because Qt's key codes are, so 'o' and 'O' are the same access
// key.
void AccessKey(toolkit::Form &form, char letter)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : Widget(form),
                    Qt::Key(QChar(QLatin1Char(letter)).toUpper().unicode()), Qt::AltModifier);
    QCoreApplication::processEvents();
}

bool HasFocus(const toolkit::Control &control)
{
    return Widget(control)->hasFocus();
}

void Hover(const toolkit::Control &control)
{
    QTest::mouseMove(Widget(control));
    QCoreApplication::processEvents();
}

// An override cursor covers the whole application and hides the widget's own, so it is asked
// first: while a wait cursor is set, a control with a pointing hand still reports Wait. The mouse
// is not moved or consulted.
Pointer PointerOver(const toolkit::Control &control)
{
    const QCursor *override = QGuiApplication::overrideCursor();
    const Qt::CursorShape shape = override ? override->shape() : Widget(control)->cursor().shape();
    return shape == Qt::WaitCursor           ? Pointer::Wait
           : shape == Qt::PointingHandCursor ? Pointer::PointingHand
                                             : Pointer::Other;
}

qp::Text ToolTipShown(const toolkit::Control &control)
{
    // What the window system sends once the mouse has rested there.
    QWidget *widget = Widget(control);
    // The event needs the same point twice, in the widget's coordinates and in the screen's.
    const QPoint middle = widget->rect().center();
    QHelpEvent rest(QEvent::ToolTip, middle, widget->mapToGlobal(middle));
    QApplication::sendEvent(widget, &rest);
    QCoreApplication::processEvents();
    // The text counts only while a tip is visible; a control that shows none gives an empty text.
    const qp::Text shown = QToolTip::isVisible() ? toolkit::FromQt(QToolTip::text()) : qp::Text();
    QToolTip::hideText();
    return shown;
}

bool IsShown(const toolkit::Control &control)
{
    return Widget(control)->isVisible();
}

bool LineInView(const toolkit::ListBox &list, int index)
{
    // The cast is not checked at run time: it holds as long as a ListBox's widget is a LineView.
    const auto *view = static_cast<const toolkit::LineView *>(Widget(list));
    const int top = view->TopLine();
    return index >= top && index < view->Count() &&
           (index - top + 1) * view->RowHeight() <= view->viewport()->height();
}

namespace {

// Opens the list's context menu as the Menu key does and hands the open menu to `act`, from
// inside the menu's own event loop; false when no menu opened.
bool WithMenu(toolkit::Control &list, const std::function<void(QMenu &)> &act)
{
    QWidget *view = Widget(list);
    bool opened = false;
    // Queued before the menu's loop starts, so it runs once the menu shows.
    QTimer::singleShot(0, view, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            // `opened` and `act` are held by reference, so this call has to run before WithMenu
            // returns.
            opened = true;
            act(*menu);
            // `act` may have closed the menu already by choosing an item. Otherwise it is closed
            // here, which ends its loop and lets sendEvent below return.
            if (menu->isVisible())
                menu->close();
        }
    });
    QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(view, &open);
    // If no menu opened, the queued call is still waiting. It runs here, while the locals it
    // refers to exist, and finds no popup.
    QCoreApplication::processEvents();
    return opened;
}

// Compares the whole text, including any ampersand that marks an access key, and returns the first
// match or null.
QAction *ItemCalled(QMenu &menu, const qp::Text &caption)
{
    for (QAction *action : menu.actions())
        if (!action->isSeparator() && action->text() == toolkit::ToQt(caption))
            return action;
    return nullptr;
}

} // namespace

// True means that an item with this caption was there. Without one, WithMenu closes the menu and
// nothing is chosen.
bool ChooseMenuItem(toolkit::Control &list, const qp::Text &caption)
{
    bool found = false;
    WithMenu(list, [&](QMenu &menu) {
        if (QAction *item = ItemCalled(menu, caption)) {
            found = true;
            // Highlighted and taken with Enter, as the keyboard chooses it.
            menu.setActiveAction(item);
            QTest::keyClick(&menu, Qt::Key_Return);
        }
    });
    QCoreApplication::processEvents();
    return found;
}

// False also stands for no menu, no such item, or an item that cannot be checked.
bool MenuItemChecked(toolkit::Control &list, const qp::Text &caption)
{
    bool checked = false;
    WithMenu(list, [&](QMenu &menu) {
        const QAction *item = ItemCalled(menu, caption);
        checked = item && item->isCheckable() && item->isChecked();
    });
    return checked;
}

std::vector<qp::Text> MenuCaptions(toolkit::Control &list)
{
    std::vector<qp::Text> captions;
    WithMenu(list, [&](QMenu &menu) {
        for (const QAction *action : menu.actions()) {
            if (action->isSeparator())
                continue;
            QString shown = action->text();
            // A shortcut follows the caption after a tab, as Win32 menu texts carry it, so both
            // platforms can give the same list: "Copy" with Ctrl+C becomes "Copy\tCtrl+C".
            if (!action->shortcut().isEmpty())
                shown += u'\t' + action->shortcut().toString(QKeySequence::NativeText);
            captions.push_back(toolkit::FromQt(shown));
        }
    });
    return captions;
}

void PressKey(toolkit::Form &form, toolkit::Key key)
{
    // Lets pending focus changes settle before the focus widget is asked for.
    QCoreApplication::processEvents();
    QWidget *window = Widget(form);
    QWidget *focus = QApplication::focusWidget();
    // Key and modifiers share one number, with the modifiers in the high bits. Ctrl+S is
    // 0x04000053, which the two masks below split into 0x53 and 0x04000000.
    const int combined = toolkit::QtKey(key);
    // A focus widget in another window is passed over, and the key goes to the form itself.
    QTest::keyClick(focus && focus->window() == window ? focus : window,
                    Qt::Key(combined & ~int(Qt::KeyboardModifierMask)),
                    Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask)));
    QCoreApplication::processEvents();
}

// Has the widget paint itself into an image, so other windows in front of it do not matter. The
// pixels run row by row from the top left, each as 0xRRGGBB.
toolkit::Bitmap Grab(const toolkit::Control &control)
{
    QCoreApplication::processEvents();
    const QImage image = Widget(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    toolkit::Bitmap shot{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        // In this format a pixel is 0xFFRRGGBB; the mask below drops the top byte, so 0xFF336699
        // is stored as 0x336699.
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            shot.pixels.push_back(row[x] & 0xFFFFFFu);
    }
    return shot;
}

// Like PressKey, but the modifiers come from `held` alone; those that are part of `key` are masked
// away.
void PressKeyWith(toolkit::Form &form, toolkit::Key key, toolkit::Modifiers held)
{
    QCoreApplication::processEvents();
    QWidget *window = Widget(form);
    QWidget *focus = QApplication::focusWidget();
    Qt::KeyboardModifiers modifiers;
    if (held.ctrl)
        modifiers |= Qt::ControlModifier;
    if (held.shift)
        modifiers |= Qt::ShiftModifier;
    QTest::keyClick(focus && focus->window() == window ? focus : window,
                    Qt::Key(toolkit::QtKey(key) & ~int(Qt::KeyboardModifierMask)), modifiers);
    QCoreApplication::processEvents();
}

void DragAcross(const toolkit::Control &control, int x0, int x1, toolkit::Modifiers held)
{
    QWidget *widget = Widget(control);
    Qt::KeyboardModifiers modifiers;
    if (held.ctrl)
        modifiers |= Qt::ControlModifier;
    if (held.shift)
        modifiers |= Qt::ShiftModifier;
    const int y = widget->height() / 2;
    QTest::mousePress(widget, Qt::LeftButton, modifiers, QPoint(x0, y));
    // Moves with the button held, in a few steps, as a hand makes them.
    for (int step = 1; step <= 4; ++step) {
        // Multiplied before it is divided, so the last step lands exactly on x1: from 0 to 10 the
        // moves are at 2, 5, 7 and 10.
        const QPointF at(x0 + (x1 - x0) * step / 4, y);
        // No button changes during a move, hence NoButton, while LeftButton among the held ones is
        // what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, QPoint(x1, y));
    QCoreApplication::processEvents();
}

void CtrlWheel(const toolkit::Control &control, int x, int notches)
{
    QWidget *widget = Widget(control);
    const QPointF at(x, widget->height() / 2);
    // Qt counts a wheel turn in eighths of a degree, 120 to a usual notch, so -2 notches send
    // -240. The empty point is the pixel delta, which a plain mouse wheel does not give.
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    QCoreApplication::processEvents();
}

// Home goes to the first entry and each Down one further, so index 2 takes Home, Down, Down. The
// box passes through the entries between and may report each of them.
void Choose(toolkit::ComboBox &box, int index)
{
    QWidget *widget = Widget(box);
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widget, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(widget, Qt::Key_Down);
    QCoreApplication::processEvents();
}

void HoverAt(const toolkit::Control &control, int x, int y)
{
    // Through the window, as the window system reports a move: Qt finds the widget under it.
    QWidget *widget = Widget(control);
    QWindow *window = widget->window()->windowHandle();
    const QPoint global = widget->mapToGlobal(QPoint(x, y));
    // No button is held or changed, and the stamp moves on by one from the last mouse event.
    qt_handleMouseEvent(window, window->mapFromGlobal(QPointF(global)), QPointF(global),
                        Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                        ++QTest::lastMouseTimestamp);
    QCoreApplication::processEvents();
}

void CloseBox(toolkit::Form &form)
{
    // What the window manager's close box asks: the window's close event.
    Widget(form)->close();
    // By now close() has delivered the event and the form may have refused it; this runs what its
    // handlers posted.
    QCoreApplication::processEvents();
}

bool IsActive(toolkit::Form &form)
{
    return QApplication::activeWindow() == Widget(form);
}

void ProcessEvents()
{
    QCoreApplication::processEvents();
}

} // namespace drive
