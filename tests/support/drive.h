#pragma once
// Input for the window suites both builds run, given as a user gives it: mouse clicks and keys
// delivered to a control the way its toolkit delivers them, and what the screen shows read
// back. Plain declarations over the toolkit's controls; drive_linux.cpp sends Qt's events,
// drive_windows.cpp the native messages, so that a suite is the same source on both.
#include "platform/toolkit/toolkit.h"

#include <vector>

namespace drive {

// Shows the form and waits until the system has made it the active window.
void Show(toolkit::Form &form);

// A left click in the middle of the control: its press, then its release.
void Click(const toolkit::Control &control);

// The same click, queued: it reaches the control during the next processing of events.
void ClickLater(const toolkit::Control &control);

// A left double-click as the system reports one: press, release, the double-click, release.
void DoubleClick(const toolkit::Control &control);

// Left clicks in the middle of the control, each stamped `atMs` milliseconds after the first,
// through the system's own input handling, which decides whether two of them make a
// double-click. Nothing waits: only the time stamps differ.
void Clicks(const toolkit::Control &control, const std::vector<int> &atMs);

// One key typed into the box: its press, the character it gives, its release.
void Type(const toolkit::TextBox &box, char character);

// Keys typed on the keyboard while the program is busy, queued as the system queues them: each
// reaches whichever control of the form has the focus when events are next processed.
void TypeLater(toolkit::Form &form, const char *characters);

// Alt and the letter, as typed on the keyboard into the active form, and processed.
void AccessKey(toolkit::Form &form, char letter);

// Whether the control has the keyboard focus.
bool HasFocus(const toolkit::Control &control);

// The mouse moved over the middle of the control, and the move processed.
void Hover(const toolkit::Control &control);

// The pointer shown over the control now, without processing any event.
enum class Pointer { Wait, PointingHand, Other };
Pointer PointerOver(const toolkit::Control &control);

// The tooltip the system shows once the mouse rests over the control (after Hover), or an empty
// text when none comes.
qp::Text ToolTipShown(const toolkit::Control &control);

// Whether the control is drawn: shown itself, and its form too.
bool IsShown(const toolkit::Control &control);

// Whether line `index` of the list shows whole in its client area.
bool LineInView(const toolkit::ListBox &list, int index);

// The control's context menu (a list's, a chart's) opened as the user opens it, and the item with
// this caption chosen (its caption as added, "&" marks included); false when the menu has no such
// item.
bool ChooseMenuItem(toolkit::Control &list, const qp::Text &caption);
// Whether the menu's item with this caption is shown checked.
bool MenuItemChecked(toolkit::Control &list, const qp::Text &caption);

// Every item of the list's context menu as the menu shows it, separators left out: its caption
// with its "&" marks, and after a tab the key shown beside it, if any ("&Copy\tCtrl+C").
std::vector<qp::Text> MenuCaptions(toolkit::Control &list);

// What the screen shows of the control now, once its paints are done, in device pixels.
toolkit::Bitmap Grab(const toolkit::Control &control);

// A key pressed and released on the keyboard while `form` is the active window, processed.
void PressKey(toolkit::Form &form, toolkit::Key key);

// The same with Ctrl or Shift held, or both.
void PressKeyWith(toolkit::Form &form, toolkit::Key key, toolkit::Modifiers held);

// The left button pressed at x (the keys `held` down), the mouse moved with it to x1, and let
// go there, halfway down the control, in its pixels; processed.
void DragAcross(const toolkit::Control &control, int x0, int x1, toolkit::Modifiers held);

// The wheel turned `notches` away from the user (toward when negative) with Ctrl held, the
// pointer at x halfway down the control; processed.
void CtrlWheel(const toolkit::Control &control, int x, int notches);

// The item at `index` chosen from the keyboard: the box focused, Home, then Down to it.
void Choose(toolkit::ComboBox &box, int index);

// The mouse moved to (x, y) in the control's pixels, and the move processed.
void HoverAt(const toolkit::Control &control, int x, int y);

// The form's close box clicked, and processed.
void CloseBox(toolkit::Form &form);

// Whether the form is the active window.
bool IsActive(toolkit::Form &form);

// Runs every event waiting on this thread, then returns.
void ProcessEvents();

} // namespace drive
