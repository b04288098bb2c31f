#include "platform/toolkit/qt/lineview_accessible.h"
#include "platform/toolkit/qt/lineview.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QStringList>
#include <utility>

namespace toolkit {
namespace {

// One line of the list for a screen reader. It reads the view each time, so it stays right
// until the view's lines move, when the view forgets it.
class LineAccessible final : public QAccessibleInterface
{
public:
    LineAccessible(LineView *view, int line) : view_(view), line_(line) {}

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
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const LineAccessible *>(child)->Line();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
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

QString LineView::Spoken(const QString &line)
{
    QStringList pieces = line.split(u'\t');
    for (QString &piece : pieces) {
        piece = piece.trimmed();
        if (piece.startsWith(u'[') && piece.endsWith(u']'))
            piece = piece.mid(1, piece.size() - 2).trimmed();
    }
    pieces.removeAll(QString());
    return pieces.join(u", "_qs);
}

QAccessibleInterface *LineView::AccessibleLine(int index) const
{
    auto it = accessibleLines_.constFind(index);
    if (it != accessibleLines_.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto *line = new LineAccessible(const_cast<LineView *>(this), index);
    accessibleLines_.insert(index, QAccessible::registerAccessibleInterface(line));
    return line;
}

void LineView::ForgetAccessibleLines()
{
    for (unsigned id : std::as_const(accessibleLines_))
        QAccessible::deleteAccessibleInterface(id);
    accessibleLines_.clear();
}
} // namespace toolkit
