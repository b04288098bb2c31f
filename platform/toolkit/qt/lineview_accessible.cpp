/*
 * Presents a LineView to screen readers through Qt's accessibility interfaces, with the list as a
 * widget and its lines as children that have no QObject of their own. Qt asks the factory for the
 * list's interface, and the list makes its lines' interfaces on demand. These are registered with
 * Qt and kept by id in accessibleLines_ until ForgetAccessibleLines deletes them. In the other
 * direction, TellSelection compares the old selection with the new one and sends events that name
 * lines by child index.
 */
#include "platform/toolkit/qt/lineview_accessible.h"
#include "platform/toolkit/qt/lineview.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <array>
#include <utility>

namespace toolkit {
namespace {

// More lines than this selected or let go at once are told as one change within the list, as
// UI Automation tells them, not line by line.
constexpr int kMostLinesTold = 20;

struct Run {
    int first, last; // none when last < first
    // Both ends count, so {3, 5} has size 3. The clamp makes a reversed run count as 0, which
    // Outside relies on.
    int Size() const { return std::max(0, last - first + 1); }
};

// The lines of `run` outside `out`: up to two runs, the one below it and the one above.
std::array<Run, 2> Outside(Run run, Run out)
{
    if (out.Size() == 0)
        return {run, Run{0, -1}};
    // Run {2, 8} without {4, 5} gives {2, 3} and {6, 8}. A side with nothing on it comes out
    // reversed, as {4, 3} does for run {4, 8}, and so counts as empty.
    return {Run{run.first, std::min(run.last, out.first - 1)},
            Run{std::max(run.first, out.last + 1), run.last}};
}

// With the default of -1 the event is about the list itself; from 0 up, Qt finds the line through
// the list's child().
void Tell(QObject *list, QAccessible::Event type, int line = -1)
{
    QAccessibleEvent event(list, type);
    event.setChild(line);
    QAccessible::updateAccessibility(&event);
}

// One line of the list for a screen reader. It reads the view each time, so it stays right
// until the view's lines move, when the view forgets it.
class LineAccessible final : public QAccessibleInterface
{
public:
    LineAccessible(LineView *view, int line) : view_(view), line_(line) {}

    // False once the view is destroyed, which clears the QPointer, or once the list is too short
    // to have this line. text(), rect() and state() test it before they use the view.
    bool isValid() const override { return view_ && line_ < view_->Count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return LineView::Spoken(view_->Line(line_));
        if (t == QAccessible::Description)
            return LineView::TimeText(view_->When(line_));
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r = view_->LineRect(line_);
        // LineRect is relative to the viewport, while Qt expects screen coordinates here.
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        if (!isValid())
            return s;
        s.selected = view_->Selected(line_);
        s.focused = view_->hasFocus() && view_->Current() == line_;
        s.invisible = !view_->viewport()->rect().intersects(view_->LineRect(line_));
        s.offscreen = s.invisible;
        return s;
    }
    int Line() const { return line_; }

private:
    QPointer<LineView> view_;
    int line_;
};

class LineViewAccessible final : public QAccessibleWidget
{
public:
    explicit LineViewAccessible(LineView *view) : QAccessibleWidget(view, QAccessible::List) {}

    LineView *View() const { return static_cast<LineView *>(widget()); }
    int childCount() const override { return View()->Count(); }
    QAccessibleInterface *child(int index) const override
    {
        return index >= 0 && index < View()->Count() ? View()->AccessibleLine(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The cast below rests on these tests. The parent can be compared by pointer because Qt
        // keeps one interface per object, so asking for the view's interface gives this one again.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const LineAccessible *>(child)->Line();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
        // Starts at the first line in view and stops at the first one that begins below the point,
        // so a long list is not searched from its start. A point on no line gives null.
        for (int line = View()->TopLine(); line < View()->Count(); ++line) {
            QRect r = View()->LineRect(line);
            if (r.top() > at.y())
                break;
            if (r.contains(at))
                return child(line);
        }
        return nullptr;
    }
};

QAccessibleInterface *LineViewFactory(const QString &className, QObject *object)
{
    // Qt offers an object's class name and then those of its base classes; null leaves the object
    // to other factories.
    if (className == QLatin1String("toolkit::LineView"))
        if (auto *view = qobject_cast<LineView *>(object))
            return new LineViewAccessible(view);
    return nullptr;
}

} // namespace

void InstallLineViewAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(LineViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Makes a phrase of a tabbed line: "[a]", "b", "" and " c " between tabs are read as "a, b, c".
QString LineView::Spoken(const QString &line)
{
    QStringList pieces = line.split(u'\t');
    for (QString &piece : pieces) {
        piece = piece.trimmed();
        if (piece.startsWith(u'[') && piece.endsWith(u']'))
            piece = piece.mid(1, piece.size() - 2).trimmed();
    }
    // Drops what doubled tabs, blanks or "[]" leave behind, so that no stray commas are read.
    pieces.removeAll(QString());
    return pieces.join(u", "_qs);
}

QAccessibleInterface *LineView::AccessibleLine(int index) const
{
    auto it = accessibleLines_.constFind(index);
    if (it != accessibleLines_.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto *line = new LineAccessible(const_cast<LineView *>(this), index);
    // Registering gives the interface to Qt, which owns it from then on; the map keeps only the
    // id, so later calls find the same interface.
    accessibleLines_.insert(index, QAccessible::registerAccessibleInterface(line));
    return line;
}

void LineView::TellSelection(int anchor, int current)
{
    if (!QAccessible::isActive())
        return;
    // The selection is the run from the anchor to the current line, or nothing.
    auto selection = [](int a, int c) {
        return c < 0 ? Run{0, -1} : Run{std::min(a, c), std::max(a, c)};
    };
    const Run before = selection(anchor, current), after = selection(anchor_, current_);
    const std::array<Run, 2> added = Outside(after, before), removed = Outside(before, after);
    const int changes = added[0].Size() + added[1].Size() + removed[0].Size() + removed[1].Size();
    // A selection of one line is told as the selection; lines that join a larger one as added.
    const bool one = after.Size() == 1;
    if (changes > kMostLinesTold) {
        Tell(this, QAccessible::SelectionWithin);
        // The current line on its own too, for a reader that follows lines only.
        if (one)
            Tell(this, QAccessible::Selection, current_);
        else if (current_ < before.first || current_ > before.last)
            Tell(this, QAccessible::SelectionAdd, current_);
    } else if (changes > 0) {
        if (one)
            Tell(this, QAccessible::Selection, current_);
        for (const Run &run : added)
            for (int line = run.first; line <= run.last && !one; ++line)
                Tell(this, QAccessible::SelectionAdd, line);
        for (const Run &run : removed)
            for (int line = run.first; line <= run.last; ++line)
                Tell(this, QAccessible::SelectionRemove, line);
    }
    if (current_ != current && hasFocus())
        TellFocus();
}

void LineView::TellFocus()
{
    if (current_ < 0)
        return;
    focusTold_ = current_;
    Tell(this, QAccessible::Focus, current_);
}

// Must run when lines shift: each interface keeps the index it was made with, and would otherwise
// speak for another line.
void LineView::ForgetAccessibleLines()
{
    for (unsigned id : std::as_const(accessibleLines_))
        QAccessible::deleteAccessibleInterface(id);
    accessibleLines_.clear();
}
} // namespace toolkit
