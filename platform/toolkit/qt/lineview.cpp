#include "platform/toolkit/qt/lineview.h"
#include "platform/toolkit/listtext.h"
#include "platform/toolkit/qt/lineview_accessible.h"
#include "platform/toolkit/qt/text_qt.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace toolkit {
namespace {

constexpr qsizetype kMaxInterned = 4096;
constexpr qsizetype kMaxPieces = 4096;

// The screen reader is told through the platform's accessibility; it reports the change when
// it suits the user, as a polite announcement.
void TellScreenReader(QObject *list, const QString &)
{
    QAccessibleEvent changed(list, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

Announcer announcer = TellScreenReader;

// As text widgets on X11 do: what is selected is what a middle click pastes elsewhere.
void OfferAsPrimarySelection(QObject *, const QString &text)
{
    QClipboard *clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

SelectionOffer selectionOffer = OfferAsPrimarySelection;

// A scroll bar that is drawn again only when what it shows changes: while the list grows, a
// line moves the slider by less than a pixel, and redrawing the bar every tick cost more than
// the line itself.
class QuietScrollBar final : public QScrollBar
{
public:
    explicit QuietScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

protected:
    void sliderChange(SliderChange change) override
    {
        if (!isVisible() || shown_.slider.isNull()) {
            QScrollBar::sliderChange(change);
            return;
        }
        // Looked at once the whole step is done: a new line changes the range first, and the
        // value comes after, which leaves the slider where it was.
        if (std::exchange(checkPending_, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                checkPending_ = false;
                if (!(Now() == shown_))
                    update();
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        // A part drawn alone (an arrow under the pointer) leaves the rest as it was, and the
        // next look compares with that.
        if (event->rect().contains(rect()))
            shown_ = Now();
    }

private:
    // The slider's pixels, and the ends that draw their arrows as disabled.
    struct Look {
        QRect slider;
        bool atMinimum = false, atMaximum = false, enabled = false;
        bool operator==(const Look &) const = default;
    };
    Look Now() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum(), minimum() < maximum()};
    }
    Look shown_; // as last drawn
    bool checkPending_ = false;
};

} // namespace

LineView::LineView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    InstallLineViewAccessibility();
    UpdateBar();
}

Announcer InstallAnnouncer(Announcer announce)
{
    return std::exchange(announcer, announce ? announce : TellScreenReader);
}

SelectionOffer InstallSelectionOffer(SelectionOffer offer)
{
    return std::exchange(selectionOffer, offer ? offer : OfferAsPrimarySelection);
}

LineView::~LineView()
{
    ForgetAccessibleLines();
}

QRect LineView::LineRect(int index) const
{
    return QRect(0, (index - top_) * RowHeight(), viewport()->width(), RowHeight());
}

bool LineView::Selected(int index) const
{
    return current_ >= 0 && index >= std::min(anchor_, current_) &&
           index <= std::max(anchor_, current_);
}

void LineView::Announce(const QString &line)
{
    // Said once when the state of the replies changes, not again while it repeats: the status
    // is the last piece of a line.
    auto status = [](const QString &text) { return text.section(u'\t', -1); };
    if (Count() >= 2 && status(Line(Count() - 2)) == status(line))
        return;
    setAccessibleDescription(Spoken(line));
    announcer(this, Spoken(line));
}

int LineView::RowHeight() const
{
    return fontMetrics().height() + 1;
}

int LineView::VisibleRows() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

int LineView::LineAt(int y) const
{
    if (y < 0)
        return -1;
    int line = top_ + y / RowHeight();
    return line < Count() ? line : -1;
}

void LineView::UpdateBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(VisibleRows());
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
    auto it = interned_.constFind(line);
    if (it == interned_.constEnd())
        it = interned_.insert(line);
    if (dropFirst && !lines_.empty()) {
        lines_.pop_front();
        lines_.push_back({*it, when});
        ShiftSelectionUp();
        ForgetAccessibleLines(); // every line has a new number
        Announce(line);
        const int height = RowHeight();
        if (top_ + VisibleRows() >= Count()) {
            // Following the end: everything moves up a line and the new one comes in at the
            // bottom. The count, and with it the scroll bar, stays as it was.
            viewport()->scroll(0, -height);
            viewport()->update(0, (Count() - 1 - top_) * height, viewport()->width(), height);
        } else if (top_ > 0) {
            // Scrolled back: the same lines stay in view, one number lower.
            const QSignalBlocker quiet(verticalScrollBar());
            verticalScrollBar()->setValue(--top_);
        } else {
            viewport()->update();
        }
        if (hasFocus()) // with no line current the mark stays on the first, now another line
            viewport()->update(LineRect(std::max(current_, 0)));
        return;
    }
    lines_.push_back({*it, when});
    Announce(line);
    const int row = Count() - 1 - top_;
    UpdateBar();
    if (row >= 0 && row <= VisibleRows())
        viewport()->update(0, row * RowHeight(), viewport()->width(), RowHeight());
}

void LineView::ShiftSelectionUp()
{
    const bool lost = current_ >= 0 && std::min(anchor_, current_) == 0; // a selected line goes
    if (current_ >= 0)
        --current_;
    if (anchor_ >= 0)
        --anchor_;
    // A selection that began on the dropped line now begins on the first.
    if (current_ < 0 && anchor_ >= 0)
        current_ = 0;
    if (anchor_ < 0 && current_ >= 0)
        anchor_ = 0;
    if (lost)
        OfferSelection();
}

void LineView::Clear()
{
    ForgetAccessibleLines();
    lines_.clear();
    interned_.clear();
    current_ = anchor_ = -1;
    top_ = 0;
    // Not quietly: the scroll area shows or hides the bar when it hears of the new range.
    verticalScrollBar()->setValue(0);
    UpdateBar();
    viewport()->update();
}

void LineView::ScrollToBottom()
{
    SetTop(verticalScrollBar()->maximum());
}

void LineView::SetKeepColumns(bool keep)
{
    keepColumns_ = keep;
    viewport()->update();
}

void LineView::SetTabStops(std::vector<int> stops)
{
    stops_ = std::move(stops);
    viewport()->update();
}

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

int LineView::AverageCharWidth(const QFont &font)
{
    // As the native list box measures its font: the letters' whole-pixel widths added up and
    // averaged to a whole pixel, rounded. Every dialog unit of a tab stop is a quarter of it.
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    int cx = 0;
    for (QChar letter : letters)
        cx += metrics.horizontalAdvance(letter);
    return (cx / 26 + 1) / 2;
}

int LineView::NextStop(int x)
{
    if (charWidth_ <= 0)
        charWidth_ = AverageCharWidth(font());
    // Units to pixels rounded to the nearest, halves away from zero, as MulDiv does.
    auto pixels = [&](int units) { return int(std::lround(units * charWidth_ / 4.0)); };
    if (stops_.size() > 1) {
        for (int s : stops_)
            if (pixels(s) > x)
                return pixels(s);
        return x + fontMetrics().horizontalAdvance(u' '); // past the last stop: one blank
    }
    int interval = pixels(stops_.size() == 1 ? stops_.front() : 32);
    return interval > 0 ? (x / interval + 1) * interval : x;
}

bool LineView::IsStop(int x)
{
    for (int s : stops_)
        if (int(std::lround(s * charWidth_ / 4.0)) == x)
            return true;
    return false;
}

void LineView::LayOut(const QString &text, const std::function<void(int, const Piece &)> &each)
{
    int x = 0;
    qsizetype start = 0;
    for (;;) {
        qsizetype tab = text.indexOf(u'\t', start);
        if (start > 0)
            x = NextStop(x);
        const QString part = text.mid(start, tab < 0 ? -1 : tab - start);
        const Piece *piece = &PieceFor(part);
        // A piece too wide for its column (a long IPv6 address) is shortened in its middle to
        // end a blank before the next column, so that the pieces after it keep theirs; the
        // tooltip, a copy and a screen reader have it whole.
        if (keepColumns_ && tab >= 0 && stops_.size() > 1) {
            const int end = NextStop(x), blank = fontMetrics().horizontalAdvance(u' ');
            if (end > x && IsStop(end) && x + piece->advance + blank > end)
                piece = &PieceFor(fontMetrics().elidedText(part, Qt::ElideMiddle, end - blank - x));
        }
        each(x, *piece);
        x += piece->advance;
        if (tab < 0)
            return;
        start = tab + 1;
    }
}

std::vector<int> LineView::Offsets(const QString &text)
{
    std::vector<int> offsets;
    LayOut(text, [&](int x, const Piece &) { offsets.push_back(x); });
    return offsets;
}

void LineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int height = RowHeight();
    const int width = viewport()->width();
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
        painter.setClipRect(row);
        const QString &text = Line(line);
        LayOut(text, [&](int x, const Piece &piece) {
            painter.drawStaticText(x, row.top() + textTop, piece.text);
        });
        painter.setClipping(false);
    }
    // The line that has the keyboard's attention: the current one, or the first while none
    // is, also in an empty list, as a native list box marks it.
    const int focusLine = std::max(current_, 0);
    if (hasFocus() && LineRect(focusLine).intersects(area)) {
        const bool selected = current_ >= 0 && focusLine >= selFrom && focusLine <= selTo;
        DrawFocus(painter, LineRect(focusLine),
                  palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    }
}

void LineView::DrawFocus(QPainter &painter, const QRect &row, const QColor &colour)
{
    // Every other pixel of the line's outline, dotted as the native focus rectangle is; the
    // dots keep their places on the line when it scrolls.
    painter.setBrushOrigin(row.topLeft());
    const QBrush dots(colour, Qt::Dense4Pattern);
    painter.fillRect(QRect(row.left(), row.top(), row.width(), 1), dots);
    painter.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), dots);
    painter.fillRect(QRect(row.left(), row.top(), 1, row.height()), dots);
    painter.fillRect(QRect(row.right(), row.top(), 1, row.height()), dots);
}

void LineView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateBar();
}

void LineView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        pieces_.clear();
        charWidth_ = 0;
        UpdateBar();
    }
    QAbstractScrollArea::changeEvent(event);
}

void LineView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    // The list itself is told to have the focus once this event is handled; its current line
    // is told after that, as a native list box tells its focused item, unless the click that
    // brought the focus has told its own line already.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus() && focusTold_ != current_)
                TellFocus();
        },
        Qt::QueuedConnection);
}

void LineView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    focusTold_ = -1;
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
    const int anchor = anchor_, current = current_;
    if (!extend || anchor_ < 0)
        anchor_ = line;
    current_ = line;
    EnsureVisible(line);
    viewport()->update();
    if (anchor_ != anchor || current_ != current)
        OfferSelection();
    TellSelection(anchor, current);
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
        int line = LineAt(std::max(0, int(event->position().y())));
        if (line >= 0)
            MoveCurrent(line, true);
    }
}

QString LineView::TimeText(qint64 when)
{
    return ToQt(toolkit::TimeText(when));
}

void LineView::Copy(bool all, bool withTimes) const
{
    if (copyText)
        QApplication::clipboard()->setText(copyText(all, withTimes));
}

void LineView::SelectAll()
{
    if (Count() == 0)
        return;
    const int anchor = anchor_, current = current_;
    anchor_ = 0;
    current_ = Count() - 1;
    viewport()->update();
    OfferSelection();
    TellSelection(anchor, current);
}

QString LineView::SelectionText() const
{
    if (current_ < 0)
        return {};
    QStringList out;
    for (int i = std::min(anchor_, current_); i <= std::max(anchor_, current_); ++i)
        out << Line(i);
    return out.join(u'\n');
}

void LineView::OfferSelection()
{
    // Once for all the steps of one input, such as a drag over many lines, and with the lines
    // as they are by then.
    if (std::exchange(offerPending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            offerPending_ = false;
            if (current_ >= 0)
                selectionOffer(this, SelectionText());
        },
        Qt::QueuedConnection);
}

QString LineView::ToolTip(int index) const
{
    const QString &line = Line(index);
    QString tip = QString(line).replace(u'\t', u" | "_qs) + u'\n' + TimeText(When(index));
    // Asked only now: finding a note out may cost (open sockets, say).
    if (note) {
        const QString said = note(line);
        if (!said.isEmpty())
            tip += u"\n\n"_qs + Wrapped(said, 72);
    }
    return tip;
}

QString LineView::Wrapped(const QString &text, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u" "_qs) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(u'\n');
}

bool LineView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        int line = LineAt(help->pos().y());
        if (line >= 0)
            QToolTip::showText(help->globalPos(), ToolTip(line), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QPoint LineView::KeyboardMenuPoint()
{
    const int line = std::max(current_, 0);
    EnsureVisible(line);
    const QRect r = LineRect(line);
    return viewport()->mapToGlobal(QPoint(r.left() + r.height(), r.center().y()));
}

QVariant LineView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Where the keyboard's attention is: the Menu key's menu opens there, not at the pointer.
    if (query == Qt::ImCursorRectangle)
        return QRect(viewport()->mapTo(this, LineRect(std::max(current_, 0)).topLeft()),
                     LineRect(0).size());
    return QAbstractScrollArea::inputMethodQuery(query);
}

void LineView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the Menu key, Shift+F10) the menu belongs to the current line,
    // wherever the pointer rests.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QPoint at = keyboard ? KeyboardMenuPoint() : event->globalPos();
    // One menu for the list's life, emptied and filled again each time: the accessibility
    // bridge hands a key event back to its target once the bus has answered for it, and with
    // the target gone the event is never freed.
    if (!menu_)
        menu_ = new QMenu(this);
    QMenu &menu = *menu_;
    menu.clear();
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
    if (moreItems)
        moreItems(menu);
    menu.exec(at);
}

void LineView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) ||
        (event->key() == Qt::Key_C &&
         event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
        Copy(false, event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The keyboard's way to the context menu, next to the Menu key the platform knows.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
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
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

} // namespace toolkit
