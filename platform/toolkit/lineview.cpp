/*
 * Draws a scrolling list of timed text lines and handles selecting and copying them. Append stores
 * lines and redraws as little as it can. The scroll bar counts lines, and a change of its value
 * reaches top_, the first line in view, through scrollContentsBy. Painting and tab layout share a
 * cache of measured text pieces that holds for one font. Mouse and keys go through MoveCurrent,
 * which keeps anchor_ and current_ as the two ends of the selection, both -1 when there is none.
 */
#include "toolkit/lineview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>

namespace toolkit {
namespace {

constexpr qsizetype kMaxInterned = 4096;
constexpr qsizetype kMaxPieces = 4096;

} // namespace

LineView::LineView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    UpdateBar();
}

int LineView::RowHeight() const
{
    return fontMetrics().height() + 1;
}

// Counts whole rows only: 100 pixels at 16 a row give 6, though part of a seventh shows. At least
// 1, so a tiny view still pages.
int LineView::VisibleRows() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

int LineView::LineAt(int y) const
{
    // Division rounds toward zero, so without this test a y of -5 would read as the top line.
    if (y < 0)
        return -1;
    int line = top_ + y / RowHeight();
    return line < Count() ? line : -1;
}

void LineView::UpdateBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(VisibleRows());
    // The highest value puts the last line on the bottom row: 100 lines with 20 visible give 80. A
    // smaller range can pull the value down, and scrollContentsBy then moves top_.
    bar->setRange(0, std::max(0, Count() - VisibleRows()));
}

void LineView::SetTop(int top)
{
    verticalScrollBar()->setValue(top);
}

void LineView::scrollContentsBy(int, int)
{
    // Scrolling moves what is already drawn; only the lines that come into view are drawn.
    int newTop = verticalScrollBar()->value();
    int delta = top_ - newTop;
    top_ = newTop;
    if (delta == 0)
        return;
    if (std::abs(delta) < VisibleRows())
        viewport()->scroll(0, delta * RowHeight());
    else
        viewport()->update();
}

void LineView::Append(const QString &line, bool dropFirst, qint64 when)
{
    if (interned_.size() > kMaxInterned)
        interned_.clear();
    // A repeated line takes its text from the QString kept for the first one, and QString copies
    // share their data.
    auto it = interned_.constFind(line);
    if (it == interned_.constEnd())
        it = interned_.insert(line);
    if (dropFirst && !lines_.empty()) {
        lines_.pop_front();
        lines_.push_back({*it, when});
        ShiftSelectionUp();
        const int height = RowHeight();
        if (top_ + VisibleRows() >= Count()) {
            // Following the end: everything moves up a line and the new one comes in at the
            // bottom. The count, and with it the scroll bar, stays as it was.
            viewport()->scroll(0, -height);
            viewport()->update(0, (Count() - 1 - top_) * height, viewport()->width(), height);
        } else if (top_ > 0) {
            // Scrolled back: the same lines stay in view, one number lower.
            const QSignalBlocker quiet(verticalScrollBar());
            // top_ is lowered here and the signal held back, so scrollContentsBy does not run and
            // the drawn rows stay put.
            verticalScrollBar()->setValue(--top_);
        } else {
            viewport()->update();
        }
        return;
    }
    lines_.push_back({*it, when});
    const int row = Count() - 1 - top_;
    UpdateBar();
    // The `<=` takes in the partly visible row under the last whole one. The view does not follow
    // the new line by itself; that takes ScrollToBottom.
    if (row >= 0 && row <= VisibleRows())
        viewport()->update(0, row * RowHeight(), viewport()->width(), RowHeight());
}

void LineView::ShiftSelectionUp()
{
    if (current_ >= 0)
        --current_;
    if (anchor_ >= 0)
        --anchor_;
    // A selection that began on the dropped line now begins on the first.
    if (current_ < 0 && anchor_ >= 0)
        current_ = 0;
    if (anchor_ < 0 && current_ >= 0)
        anchor_ = 0;
}

void LineView::Clear()
{
    lines_.clear();
    interned_.clear();
    current_ = anchor_ = -1;
    top_ = 0;
    {
        const QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(0);
        UpdateBar();
    }
    viewport()->update();
}

void LineView::ScrollToBottom()
{
    SetTop(verticalScrollBar()->maximum());
}

void LineView::SetTabStops(std::vector<int> stops)
{
    stops_ = std::move(stops);
    viewport()->update();
}

// Lays out and measures a text once and keeps it. The reference points into the cache, which the
// next call may clear or grow, so use it before calling again.
const LineView::Piece &LineView::PieceFor(const QString &text)
{
    auto it = pieces_.constFind(text);
    if (it != pieces_.constEnd())
        return *it;
    if (pieces_.size() > kMaxPieces)
        pieces_.clear();
    Piece piece{QStaticText(text), fontMetrics().horizontalAdvance(text)};
    piece.text.setTextFormat(Qt::PlainText);
    piece.text.prepare(QTransform(), font());
    return *pieces_.insert(text, piece);
}

// Gives the x where text after a tab at `x` begins. A stop unit is a quarter of the average letter
// width: 364 pixels for the 52 letters make 1.75 a unit. Several stops are positions and must
// ascend, as the first one past `x` wins: 40 and 80 become 70 and 140, and a tab at 70 goes to
// 140. A single stop, or 32 when there is none, repeats: 32 units are 56 pixels, so a tab at 60
// goes to 112.
int LineView::NextStop(int x)
{
    if (quarter_ <= 0) {
        static const QString letters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        quarter_ = fontMetrics().horizontalAdvance(letters) / 52.0 / 4.0;
    }
    auto pixels = [&](int units) { return int(units * quarter_ + 0.5); };
    if (stops_.size() > 1) {
        for (int s : stops_)
            if (pixels(s) > x)
                return pixels(s);
        return x + fontMetrics().horizontalAdvance(u' '); // past the last stop: one blank
    }
    int interval = pixels(stops_.size() == 1 ? stops_.front() : 32);
    // An interval that rounds to zero must not reach the division.
    return interval > 0 ? (x / interval + 1) * interval : x;
}

// Gives one x for each piece between tabs, so two tabs make three. paintEvent walks the same
// pieces against this list and relies on that count.
std::vector<int> LineView::Offsets(const QString &text)
{
    std::vector<int> offsets;
    int x = 0;
    qsizetype start = 0;
    for (;;) {
        qsizetype tab = text.indexOf(u'\t', start);
        if (start > 0)
            x = NextStop(x);
        offsets.push_back(x);
        const QString piece = text.mid(start, tab < 0 ? -1 : tab - start);
        x += PieceFor(piece).advance;
        if (tab < 0)
            return offsets;
        start = tab + 1;
    }
}

void LineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int height = RowHeight();
    const int width = viewport()->width();
    // RowHeight is the font's height plus 1, so this comes to 0 and the spare pixel lies under the
    // text.
    const int textTop = (height - fontMetrics().height()) / 2;
    const QRect area = event->rect();
    const int first = top_ + area.top() / height;
    const int last = std::min(Count() - 1, top_ + area.bottom() / height);
    const int selFrom = std::min(anchor_, current_), selTo = std::max(anchor_, current_);
    painter.setFont(font());
    for (int line = first; line <= last; ++line) {
        const QRect row(0, (line - top_) * height, width, height);
        const bool selected = current_ >= 0 && line >= selFrom && line <= selTo;
        if (selected)
            painter.fillRect(row, palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Keeps glyphs that reach past their row from marking a neighbour that is not being
        // redrawn.
        painter.setClipRect(row);
        const QString &text = Line(line);
        const std::vector<int> offsets = Offsets(text);
        qsizetype start = 0;
        for (int x : offsets) {
            qsizetype tab = text.indexOf(u'\t', start);
            const Piece &piece = PieceFor(text.mid(start, tab < 0 ? -1 : tab - start));
            painter.drawStaticText(x, row.top() + textTop, piece.text);
            start = tab + 1;
        }
        painter.setClipping(false);
        if (line == current_ && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = row;
            focus.backgroundColor =
                palette().color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void LineView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateBar();
}

void LineView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Piece widths and the tab unit were measured in the old font, and a new row height
        // changes how many rows fit.
        pieces_.clear();
        quarter_ = 0;
        UpdateBar();
    }
    QAbstractScrollArea::changeEvent(event);
}

void LineView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LineView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void LineView::EnsureVisible(int line)
{
    if (line < top_)
        SetTop(line);
    else if (line >= top_ + VisibleRows())
        SetTop(line - VisibleRows() + 1);
}

void LineView::MoveCurrent(int line, bool extend)
{
    if (Count() == 0)
        return;
    line = std::clamp(line, 0, Count() - 1);
    if (!extend || anchor_ < 0)
        anchor_ = line;
    current_ = line;
    EnsureVisible(line);
    viewport()->update();
}

void LineView::mousePressEvent(QMouseEvent *event)
{
    int line = LineAt(int(event->position().y()));
    if (event->button() == Qt::LeftButton && line >= 0)
        MoveCurrent(line, event->modifiers() & Qt::ShiftModifier);
    QAbstractScrollArea::mousePressEvent(event);
}

void LineView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        // A drag above the view counts as its top row. Below it, LineAt can give a line not yet in
        // view, and MoveCurrent scrolls there.
        int line = LineAt(std::max(0, int(event->position().y())));
        if (line >= 0)
            MoveCurrent(line, true);
    }
}

QString LineView::TimeText(qint64 when)
{
    QDateTime local = QDateTime::fromMSecsSinceEpoch(when);
    // Qt::ISODate writes no offset for a plain local time; with a fixed offset it adds one, such
    // as +01:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// With nothing selected this takes the whole list, as `all` does. The footer follows a partial
// copy too, and an empty list without a footer still gives one line break.
QString LineView::CopyText(bool all, bool withTimes) const
{
    int from = 0, to = Count() - 1;
    if (!all && current_ >= 0) {
        from = std::min(anchor_, current_);
        to = std::max(anchor_, current_);
    }
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << (withTimes ? TimeText(When(i)) + u'\t' + Line(i) : Line(i));
    if (footer)
        out << footer();
    return out.join(u'\n') + u'\n';
}

void LineView::Copy(bool all, bool withTimes) const
{
    QApplication::clipboard()->setText(CopyText(all, withTimes));
}

void LineView::SelectAll()
{
    if (Count() == 0)
        return;
    anchor_ = 0;
    current_ = Count() - 1;
    viewport()->update();
}

bool LineView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        int line = LineAt(help->pos().y());
        if (line >= 0)
            QToolTip::showText(help->globalPos(), TimeText(When(line)), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void LineView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // Shift held when an entry is chosen puts each line's time in front of it.
    auto shift = [] { return bool(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); };
    QAction *copy =
        menu.addAction(QStringLiteral("&Copy"), this, [this, shift] { Copy(false, shift()); });
    copy->setShortcut(QKeySequence::Copy);
    menu.addAction(QStringLiteral("Copy A&ll"), this, [this, shift] { Copy(true, shift()); });
    menu.addSeparator();
    QAction *all = menu.addAction(QStringLiteral("Select &All"), this, [this] { SelectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    copy->setEnabled(Count() > 0);
    all->setEnabled(Count() > 0);
    menu.exec(event->globalPos());
}

void LineView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Shift+C is not the standard Copy key, so it is tested apart; its Shift puts the times
    // in.
    if (event->matches(QKeySequence::Copy) ||
        (event->key() == Qt::Key_C &&
         event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
        Copy(false, event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        event->accept();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int page = VisibleRows();
    switch (event->key()) {
    case Qt::Key_Up: MoveCurrent(current_ < 0 ? 0 : current_ - 1, extend); break;
    case Qt::Key_Down: MoveCurrent(current_ + 1, extend); break;
    case Qt::Key_PageUp: MoveCurrent(std::max(0, current_) - page, extend); break;
    case Qt::Key_PageDown: MoveCurrent(current_ + page, extend); break;
    case Qt::Key_Home: MoveCurrent(0, extend); break;
    case Qt::Key_End: MoveCurrent(Count() - 1, extend); break;
    // Other keys are left to the base class, so the accept below must not run for them.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

} // namespace toolkit
