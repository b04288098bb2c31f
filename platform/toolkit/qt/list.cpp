#include "platform/toolkit/listtext.h"
#include "platform/toolkit/qt/backend.h"
#include "platform/toolkit/qt/lineview.h"
#include "platform/win32/user32_linux.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <stdexcept>

namespace toolkit {

using namespace qt;

class ListBox::Procedure final : public win32::WindowProcedure
{
public:
    explicit Procedure(LineView *list) : list_(list) {}
    LineView *List() const { return list_; }

    win32::LRESULT HandleMessage(win32::UINT message, win32::WPARAM wParam,
                                 win32::LPARAM lParam) override
    {
        // The QPointer is null once the form has destroyed the widget; messages then get 0.
        if (!list_)
            return 0;
        switch (message) {
        case win32::LB_SETTABSTOPS: {
            // Stops are gathered here first, so a refusal part way leaves the view untouched: 20,
            // 60, 40 fails at 40, while equal neighbours pass. A count of 0 needs no array and
            // sets an empty list.
            std::vector<int> stops;
            const auto *given = reinterpret_cast<const std::int32_t *>(lParam);
            if (wParam > 0 && !given)
                return 0;
            for (win32::WPARAM i = 0; i < wParam; ++i) {
                if (!stops.empty() && given[i] < stops.back())
                    return 0; // backward stops are refused, the old ones kept
                stops.push_back(given[i]);
            }
            list_->SetTabStops(std::move(stops));
            return 1;
        }
        case win32::WM_VSCROLL:
            if (wParam == win32::SB_BOTTOM)
                list_->ScrollToBottom();
            return 0;
        default: return 0;
        }
    }

private:
    QPointer<LineView> list_;
};

ListBox::ListBox(Form &form, Twips where, const Settings &s)
    : Control(Handle(new LineView(Widget(form.Native()))))
{
    auto *list = static_cast<LineView *>(Widget(native_));
    list->setGeometry(PixelRect(where));
    SetColours(list, QPalette::Text, s.textColour, QPalette::Base, s.background);
    list->setVisible(s.visible);
    procedure_ = std::make_unique<Procedure>(list);
    hWnd_ = win32::RegisterWindow(procedure_.get());
    list->copyText = [this](bool all, bool withTimes) { return ToQt(CopyText(all, withTimes)); };
    list->moreItems = [this](QMenu &menu) {
        if (MenuItems().empty())
            return;
        menu.addSeparator();
        for (const MenuItem &item : MenuItems()) {
            // The handler is copied: it may add items or close the window while it runs.
            QAction *action = menu.addAction(ToQt(item.caption), &menu,
                                             [chosen = item.chosen] { Raise(chosen); });
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(item.checked());
            }
            // Shown beside the item; the form's own shortcut does the work, while the menu is
            // closed, so the action's is the menu's alone.
            if (item.key) {
                action->setShortcut(QKeySequence(QtKey(*item.key)));
                action->setShortcutContext(Qt::WidgetShortcut);
                action->setShortcutVisibleInContextMenu(true);
            }
        }
    };
}

ListBox::~ListBox()
{
    // The widget belongs to the form, and may outlive this.
    if (LineView *list = procedure_->List()) {
        // copyText and moreItems capture this ListBox, so a surviving widget must not call them.
        list->copyText = nullptr;
        list->note = nullptr;
        list->moreItems = nullptr;
    }
    // Done in the body, while procedure_ still exists, because the handle was registered with its
    // raw pointer.
    win32::UnregisterWindow(hWnd_);
}

void ListBox::AddItem(const Text &item, std::int64_t sentAt)
{
    auto *list = static_cast<LineView *>(Widget(native_));
    // A negative time means now.
    if (sentAt < 0)
        sentAt = QDateTime::currentMSecsSinceEpoch();
    // The count is 16 bits; a list that is full lets its oldest line go, so that a session of
    // many hours still shows its newest replies.
    list->Append(ToQt(item), list->Count() >= kMaxItems, sentAt);
}

std::int64_t ListBox::ItemTime(int index) const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    return index >= 0 && index < list->Count() ? list->When(index) : -1;
}

// An empty `note` is wrapped too, and then gives an empty string for every line.
void ListBox::SetLineNote(std::function<Text(const Text &line)> note)
{
    static_cast<LineView *>(Widget(native_))->note = [note = std::move(note)](const QString &line) {
        return note ? ToQt(note(FromQt(line))) : QString();
    };
}

void ListBox::SetKeepColumns(bool keep)
{
    static_cast<LineView *>(Widget(native_))->SetKeepColumns(keep);
}

// The offset is the one in force at `ms`, so it follows daylight saving. It is in minutes: two
// hours east of UTC is 7200 seconds, giving 120, and places west are negative.
LocalTime LocalTimeAt(std::int64_t ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate day = local.date();
    const QTime time = local.time();
    return {day.year(),
            day.month(),
            day.day(),
            time.hour(),
            time.minute(),
            time.second(),
            local.offsetFromUtc() / 60};
}

// Lines come in ascending order whichever way the user selected: anchor 5 and current 3 give 3, 4,
// 5. With no current line the result is empty.
std::vector<int> ListBox::SelectedLines() const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    std::vector<int> lines;
    if (list->Current() >= 0)
        for (int i = std::min(list->Anchor(), list->Current()),
                 last = std::max(list->Anchor(), list->Current());
             i <= last; ++i)
            lines.push_back(i);
    return lines;
}

void ListBox::Clear()
{
    static_cast<LineView *>(Widget(native_))->Clear();
}

// Throws when the count is above kMaxItems instead of letting the 16-bit result wrap.
std::int16_t ListBox::ListCount() const
{
    int n = static_cast<LineView *>(Widget(native_))->Count();
    if (n > kMaxItems)
        throw std::overflow_error("overflow");
    return std::int16_t(n);
}

void ListBox::SetVisible(bool visible)
{
    Widget(native_)->setVisible(visible);
}

float ListBox::Width() const
{
    return float(Widget(native_)->width() * kTwipsPerPixel);
}

void ListBox::Refresh()
{
    // repaint() draws before it returns, where update() would wait for the event loop.
    static_cast<LineView *>(Widget(native_))->viewport()->repaint();
}

Text ListBox::Item(int index) const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    return index >= 0 && index < list->Count() ? FromQt(list->Line(index)) : Text();
}

std::vector<int> ListBox::PieceOffsets(int index) const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    // An index outside the list is measured as an empty line.
    return list->Offsets(index >= 0 && index < list->Count() ? list->Line(index) : QString());
}
} // namespace toolkit
