#pragma once
// The list box's widget: a scrolled column of single-line texts with tab stops. It is drawn
// line by line from its own store, so adding a line, dropping the oldest and scrolling to the
// end cost the same with ten lines as with thirty thousand, and each line holds little more
// than a shared string.
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QHash>
#include <QSet>
#include <QStaticText>
#include <deque>
#include <functional>
#include <vector>

class QMenu;
class QPainter;

namespace toolkit {

// Where a list's news goes: the screen reader, or a test's recorder. nullptr puts the screen
// reader back; gives the one replaced.
using Announcer = void (*)(QObject *list, const QString &news);
Announcer InstallAnnouncer(Announcer announce);

// Where the selected lines are offered when the selection changes: the primary selection of
// the desktop, where it has one, or a test's recorder. nullptr puts the desktop's back; gives
// the one replaced.
using SelectionOffer = void (*)(QObject *list, const QString &text);
SelectionOffer InstallSelectionOffer(SelectionOffer offer);

class LineView final : public QAbstractScrollArea
{
    Q_OBJECT // a class name of its own, for the screen-reader interface below

        public : explicit LineView(QWidget *parent);
    ~LineView() override;

    // With `dropFirst` the first line goes as this one comes, in one step. `when`: what the
    // line reports, in milliseconds since the epoch.
    void Append(const QString &line, bool dropFirst = false, qint64 when = 0);
    void Clear();
    int Count() const { return int(lines_.size()); }
    const QString &Line(int index) const { return lines_[std::size_t(index)].text; }
    qint64 When(int index) const { return lines_[std::size_t(index)].when; }
    // The time of a line as Copy writes it (2026-12-22T06:37:05+01:00).
    static QString TimeText(qint64 when);
    // Copy puts on the clipboard what `copyText` gives: the selected lines, or every line when
    // `all` or none is selected, each with its time first when `withTimes`.
    void Copy(bool all, bool withTimes) const;
    std::function<QString(bool all, bool withTimes)> copyText;
    void SelectAll();
    // The selected lines, one a line, with no line break at the end; empty when none is.
    QString SelectionText() const;

    // What hovering line `index` shows: the whole line, its pieces apart, and when its echo
    // went; then the line's note, when `note` gives one, after a blank line.
    QString ToolTip(int index) const;
    std::function<QString(const QString &line)> note;
    // Adds the owner's items to the context menu, after the list's own, each time it opens.
    std::function<void(QMenu &menu)> moreItems;
    // `text` broken at blanks into lines of at most `width` characters, where words allow.
    static QString Wrapped(const QString &text, int width);
    // A line as a screen reader says it: its pieces as a phrase, without brackets.
    static QString Spoken(const QString &line);
    // Where line `index` is drawn, in the viewport's coordinates.
    QRect LineRect(int index) const;
    bool Selected(int index) const;
    // The screen reader's handle of line `index`, made when first asked for.
    QAccessibleInterface *AccessibleLine(int index) const;

    // Stops in dialog units, ascending; none: one every 32 units; one: that interval.
    void SetTabStops(std::vector<int> stops);
    // The average character width of `font` in whole pixels, four dialog units.
    static int AverageCharWidth(const QFont &font);
    // Where each tab-separated piece of `text` starts, in pixels from the start of the text.
    std::vector<int> Offsets(const QString &text);

    void ScrollToBottom();
    int TopLine() const { return top_; }
    int RowHeight() const;
    // The selected lines: from the anchor to the current line; -1 when there is none.
    int Current() const { return current_; }
    int Anchor() const { return anchor_; }
    // The cursor rectangle is the current line's, so that the Menu key's menu opens there.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Piece {
        QStaticText text;
        int advance;
    };
    const Piece &PieceFor(const QString &text);
    // Each tab-separated piece of `text` with where it starts, in pixels.
    void LayOut(const QString &text, const std::function<void(int, const Piece &)> &each);
    int NextStop(int x);
    // Where a menu asked for from the keyboard opens, the current line brought into view.
    QPoint KeyboardMenuPoint();
    void DrawFocus(QPainter &painter, const QRect &row, const QColor &colour);
    int VisibleRows() const;
    void UpdateBar();
    void SetTop(int top);
    void MoveCurrent(int line, bool extend);
    void ShiftSelectionUp();
    void OfferSelection();
    void EnsureVisible(int line);
    int LineAt(int y) const;
    void ForgetAccessibleLines();
    void Announce(const QString &line);
    // Tells a screen reader what the last input changed, given the anchor and the current line
    // before it: which lines were selected or let go, and where the focus went.
    void TellSelection(int anchor, int current);
    void TellFocus();

    struct Entry {
        QString text;
        qint64 when;
    };
    std::deque<Entry> lines_;
    // Lines that repeat share one string; forgotten when it grows large.
    QSet<QString> interned_;
    QHash<QString, Piece> pieces_;
    std::vector<int> stops_;
    int charWidth_ = 0; // the average character width in pixels, for the current font
    int top_ = 0;
    int current_ = -1;
    int anchor_ = -1;
    bool offerPending_ = false;
    int focusTold_ = -1; // the line a screen reader was last told has the focus
    mutable QHash<int, unsigned> accessibleLines_;
};

} // namespace toolkit
