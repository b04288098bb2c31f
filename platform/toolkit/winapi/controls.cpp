// The simple controls: STATIC labels and the banner, EDIT, BUTTON, and the timer.
#include "platform/toolkit/winapi/backend.h"

#include <algorithm>

namespace toolkit {

using namespace winapi;

namespace {

// Creates the simple native controls and records in the form's own table how each looks and what
// its notifications do. The form's window procedure later finds the entry by window handle,
// answers the colour messages from it and runs its command, which raises the control's handler.
// Brushes made here belong to the form, which frees them when it goes. Timers have no window: they
// share a small state with the form, which looks it up by timer id. The form must exist before
// anything here is made on it.
ControlEntry &Entry(Form &form, NativeHandle control)
{
    return CoreOf(static_cast<HWND>(form.Native()))->controls[static_cast<HWND>(control)];
}

} // namespace

Label::Label(Form &form, Twips where, const Settings &s)
    : Control(CreateControl(form, L"STATIC", s.caption,
                            (s.centred ? SS_CENTER : SS_LEFT) | (s.flatBorder ? WS_BORDER : 0),
                            where))
{
    caption_ = s.caption;
    ControlEntry &entry = Entry(form, native_);
    entry.text = Colour(s.text);
    // Without a background the entry's brush stays null, and the form draws the text transparently
    // over its own.
    if (s.background) {
        entry.background = CreateSolidBrush(Colour(*s.background));
        CoreOf(static_cast<HWND>(form.Native()))->owned.push_back(entry.background);
    }
}

void Label::SetLabelFor(const Control &)
{
    // A screen reader names a static text by the one before it in the z-order, which the order
    // the form made them in sets; there is no link of its own to store.
}

void Label::SetCaption(const Text &caption)
{
    caption_ = caption;
    SetWindowTextW(static_cast<HWND>(native_), Wide(caption));
}

namespace {
// Set while the program itself replaces an edit box's text, so that its own change is told
// once, and only when there is one.
bool settingText = false;
} // namespace

TextBox::TextBox(Form &form, Twips where, const Settings &s)
    : Control(CreateControl(form, L"EDIT", s.text, WS_TABSTOP | ES_AUTOHSCROLL, where,
                            WS_EX_CLIENTEDGE))
{
    ControlEntry &entry = Entry(form, native_);
    entry.text = Colour(s.textColour);
    entry.background = CreateSolidBrush(Colour(s.background));
    CoreOf(static_cast<HWND>(form.Native()))->owned.push_back(entry.background);
    // Set after the window already has its first text, so that text raises no Change.
    entry.command = [this](WORD code) {
        if (code == EN_CHANGE && !settingText)
            Raise(Change);
        else if (code == EN_SETFOCUS)
            Raise(GotFocus);
    };
}

qp::Text TextBox::Text() const
{
    return WindowText(static_cast<HWND>(native_));
}

// Setting the text the box already holds raises nothing, which also ends a Change handler that
// sets the same text again.
void TextBox::SetText(const qp::Text &text)
{
    if (text == Text())
        return;
    // The edit box sends EN_CHANGE from inside SetWindowTextW, so the flag covers just that call.
    // It is down again before Change is raised, so edits made by the handler are told too.
    settingText = true;
    SetWindowTextW(static_cast<HWND>(native_), Wide(text));
    settingText = false;
    Raise(Change);
}

void TextBox::SetSelStart(int start)
{
    const int length = GetWindowTextLengthW(static_cast<HWND>(native_));
    // In a text of 5 characters, 9 becomes 5 and -2 becomes 0; EM_SETSEL would take a negative
    // start as a request to deselect.
    start = std::clamp(start, 0, length);
    // Equal ends place the caret and drop any selection, so the start is set before the length.
    SendMessageW(static_cast<HWND>(native_), EM_SETSEL, WPARAM(start), LPARAM(start));
}

void TextBox::SetSelLength(int length)
{
    DWORD from = 0, to = 0;
    SendMessageW(static_cast<HWND>(native_), EM_GETSEL, WPARAM(&from), LPARAM(&to));
    const int total = GetWindowTextLengthW(static_cast<HWND>(native_));
    const int start = int(std::min(from, to));
    // With 10 characters and a start of 3, a length of 20 becomes 7 and selects from 3 to 10.
    length = std::clamp(length, 0, total - start);
    SendMessageW(static_cast<HWND>(native_), EM_SETSEL, WPARAM(start), LPARAM(start + length));
}

CommandButton::CommandButton(Form &form, Twips where, const Text &caption)
    : Control(CreateControl(form, L"BUTTON", caption, WS_TABSTOP | BS_PUSHBUTTON, where))
{
    // Enter on the default button runs this same command, found by the control's id.
    Entry(form, native_).command = [this](WORD code) {
        if (code == BN_CLICKED)
            Raise(Click);
    };
}

Text CommandButton::Caption() const
{
    return WindowText(static_cast<HWND>(native_));
}

void CommandButton::SetCaption(const Text &caption)
{
    SetWindowTextW(static_cast<HWND>(native_), Wide(caption));
}

Image::Image(Form &form, Twips where, const Text &resource)
    : Control(CreateControl(form, L"STATIC", {}, SS_BITMAP | SS_NOTIFY, where))
{
    // Drawn empty until the form has shown its first frame; then read at its own size.
    FormCore *core = CoreOf(static_cast<HWND>(form.Native()));
    core->pictures.emplace_back(static_cast<HWND>(native_), ResourceName(resource));
    // A form not yet shown posts this itself at the end of its first frame, for all the waiting
    // pictures together.
    if (core->shown)
        PostMessageW(core->window, kReadPictures, 0, 0);
    Entry(form, native_).command = [this](WORD code) {
        if (code == STN_DBLCLK)
            Raise(DblClick);
    };
}

void Image::SetAccessibleAction(const Text &)
{
    // The native static control offers a screen reader no action of its own.
}

struct Timer::Impl {
    HWND form = nullptr;
    UINT_PTR id = 0;
    int interval = 0;
    bool enabled = false;
    // Shared with the form: its WM_TIMER handler holds a copy while Tick runs, so a Tick that
    // deletes its own Timer leaves the state valid.
    std::shared_ptr<TimerState> state = std::make_shared<TimerState>();
};

Timer::Timer(Form &form, int intervalMs) : impl_(std::make_unique<Impl>())
{
    // One count for all forms, starting at 1, so no two timers share an id.
    static UINT_PTR nextId = 1;
    impl_->form = static_cast<HWND>(form.Native());
    impl_->id = nextId++;
    impl_->interval = intervalMs;
    impl_->state->owner = this;
    CoreOf(impl_->form)->timers[impl_->id] = impl_->state;
}

Timer::~Timer()
{
    impl_->state->owner = nullptr;
    // If the form went first, its destructor has already stopped the timer and there is no record
    // to update.
    if (FormCore *core = CoreOf(impl_->form)) {
        KillTimer(impl_->form, impl_->id);
        core->timers.erase(impl_->id);
    }
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled == impl_->enabled)
        return; // enabling a running timer does not restart its interval
    impl_->enabled = enabled;
    // Raised to at least 1, since a negative interval would turn into a huge unsigned one.
    if (enabled)
        SetTimer(impl_->form, impl_->id, UINT(std::max(impl_->interval, 1)), nullptr);
    else
        KillTimer(impl_->form, impl_->id);
}

bool Timer::Enabled() const
{
    return impl_->enabled;
}

int Timer::Interval() const
{
    return impl_->interval;
}

void Timer::SetInterval(int intervalMs)
{
    impl_->interval = std::max(intervalMs, 1);
    if (impl_->enabled) // SetTimer again with the same number starts the new interval
        SetTimer(impl_->form, impl_->id, UINT(impl_->interval), nullptr);
}

NativeHandle Timer::Native() const
{
    // The address of the shared state, not a window handle.
    return impl_->state.get();
}

} // namespace toolkit
