#pragma once
// The window toolkit the main window is written against: a fixed-size form, a few standard
// controls with exactly the operations the window uses, a timer, the event pump and the
// message box. Positions and sizes are in twips (15 to the pixel at 96 dpi); captions take
// access-key marks ("&P" makes Alt+P, "&&" shows one "&"). Two backends stand behind it
// (qt/ on Linux, winapi/ on Windows); no type of either appears here.
#include "platform/text/text.h"
#include "platform/toolkit/msgbox.h"
#include "platform/win32/user32.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

using qp::Text;

// The backend's own object under a control, form or timer: a QWidget (a QObject for a timer)
// in the Qt backend, an HWND in the Win32 one. For tests and the backends; the window code
// never needs it.
using NativeHandle = void *;

inline constexpr int kTwipsPerPixel = 15;

struct Rgb {
    int red, green, blue;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

struct Twips {
    int left, top, width, height;
};

// An event handler. A failure it lets out goes to the toolkit, which tells the user and goes on.
using Handler = std::function<void()>;

class Form;

// Keys a form takes as shortcuts, whichever of its controls has the focus, and that a chart
// takes while it has the focus.
enum class Key {
    Escape,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Left,
    Right,
    Home,
    End,
    CtrlS,
    CtrlShiftS,
    CtrlShiftP,
    // A chart's own: it scrolls and zooms with them.
    PageUp,
    PageDown,
    Plus,
    Minus
};

// The keys held with a key or a click that a chart takes.
struct Modifiers {
    bool ctrl = false, shift = false;
    friend bool operator==(const Modifiers &, const Modifiers &) = default;
};

// A key as a menu shows it beside its item: "F2", "Ctrl+S", "Ctrl+Shift+S".
Text KeyText(Key key);

// The mouse pointer over a control: the system's own for its kind, or the hand of a link.
enum class Pointer { Standard, PointingHand };

class Control
{
public:
    virtual ~Control();
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    NativeHandle Native() const { return native_; }
    // What a screen reader calls the control, and what it says of it.
    void SetAccessibleName(const Text &name, const Text &description = {});
    // The tip shown when the mouse rests over the control; empty shows none.
    void SetToolTip(const Text &tip);
    // Moved and sized anew in its form, as a resizable form lays out its controls.
    void Move(Twips where);
    void SetPointer(Pointer pointer);

protected:
    explicit Control(NativeHandle native) : native_(native) {}
    NativeHandle native_;
};

class Label final : public Control
{
public:
    struct Settings {
        Text caption;
        Rgb text;
        std::optional<Rgb> background; // none: transparent
        bool centred = false;
        bool flatBorder = false;
    };
    Label(Form &form, Twips where, const Settings &settings);
    void SetCaption(const Text &caption);
    Text Caption() const;
    // The caption as it reads on screen: "&&" shows as "&", other "&" marks not at all.
    Text ShownText() const;
    // Whether the caption marks a letter ("&I"), not just a plain "&" ("&&").
    bool HasAccessKey() const;
    // A screen reader takes this label for the name of `named`, a control that takes no focus
    // (a figure's value beside its caption): `named` is labelled by it.
    void SetLabelFor(const Control &named);

private:
    friend class Form;
    Text caption_;
};

class TextBox final : public Control
{
public:
    struct Settings {
        qp::Text text;
        Rgb textColour;
        Rgb background;
    };
    TextBox(Form &form, Twips where, const Settings &settings);
    qp::Text Text() const;
    // The text replaced as typing would replace it: Change is raised when it differs.
    void SetText(const qp::Text &text);
    void SetSelStart(int start);
    void SetSelLength(int length);

    Handler Change;
    Handler GotFocus;
};

class CommandButton final : public Control
{
public:
    CommandButton(Form &form, Twips where, const Text &caption);
    // Exactly the caption set, "&" marks included.
    Text Caption() const;
    void SetCaption(const Text &caption);

    Handler Click;
};

class ListBox final : public Control
{
public:
    struct Settings {
        Rgb textColour;
        Rgb background;
        bool visible = true;
    };
    ListBox(Form &form, Twips where, const Settings &settings);
    ~ListBox() override;
    static constexpr int kMaxItems = 32767;
    // After the last line; when the list already holds kMaxItems, the first line goes.
    // `sentAt`: the local time the line reports (milliseconds since the epoch); -1 is now.
    void AddItem(const Text &item, std::int64_t sentAt = -1);
    void Clear();
    // A 16-bit count.
    std::int16_t ListCount() const;
    void SetVisible(bool visible);
    float Width() const; // twips
    void Refresh();
    // Takes LB_SETTABSTOPS and WM_VSCROLL.
    win32::HWND hWnd() const { return hWnd_; }

    // The item as added, and where each of its tab-separated pieces is drawn: pixels from
    // the start of the text.
    Text Item(int index) const;
    std::vector<int> PieceOffsets(int index) const;
    std::int64_t ItemTime(int index) const;

    // Copy (Ctrl+C, the context menu) puts the selected lines on the clipboard, or all of
    // them when none is selected, followed by the lines this gives.
    void SetCopyFooter(std::function<std::vector<Text>()> footer);
    // A note about a line, from its text, shown with it where the list shows a line's details
    // (its tooltip); an empty note shows none. Asked each time the line is looked at.
    void SetLineNote(std::function<Text(const Text &line)> note);
    // Whether a first piece too wide for its column (a long IPv6 address) is shown shortened in
    // its middle, so that the pieces after it keep their columns; Item, Copy and the tooltip
    // keep the whole text. Off: text past a stop goes to the next, as the native list box does
    // it.
    void SetKeepColumns(bool keep);
    // What Copy would put on the clipboard; Shift puts each line's time in front of it.
    Text CopyText(bool all, bool withTimes) const;

    // An item of the list's context menu, after the list's own (Copy, Copy All, Select All) and
    // a separator, in the order added. With `checked`, a check item that shows its answer each
    // time the menu opens. `caption` takes an access-key mark ("&Details..."); `key` is shown
    // beside it, for the form's shortcut that does the same (the form takes it, not the menu).
    void AddMenuItem(const Text &caption, Handler chosen, std::function<bool()> checked = {},
                     std::optional<Key> key = std::nullopt);

    struct MenuItem {
        Text caption;
        Handler chosen;
        std::function<bool()> checked; // empty: a plain item
        std::optional<Key> key;
    };
    // The items added, for the backends that build the menu.
    const std::vector<MenuItem> &MenuItems() const { return menuItems_; }

private:
    // The selected lines in order, from the backend's list; none when nothing is selected.
    std::vector<int> SelectedLines() const;
    class Procedure;
    std::unique_ptr<Procedure> procedure_;
    std::function<std::vector<Text>()> footer_;
    std::vector<MenuItem> menuItems_;
    win32::HWND hWnd_;
};

// A drop-down list of fixed choices, one of them chosen.
class ComboBox final : public Control
{
public:
    // `where`'s height is the closed box's; the list drops below it.
    ComboBox(Form &form, Twips where, const std::vector<Text> &items);
    int ListIndex() const;
    // Raises no Click.
    void SetListIndex(int index);

    // The user chose an item, with the mouse or the keyboard.
    Handler Click;
};

// A check box with its caption to the right of its box; a click, Space or its access key turns
// it.
class CheckBox final : public Control
{
public:
    CheckBox(Form &form, Twips where, const Text &caption);
    bool Value() const;
    // Raises no Click.
    void SetValue(bool checked);

    // The user turned it, with the mouse or the keyboard.
    Handler Click;
};

// What a Chart paints, in its own pixels, as plain data: filled boxes, then lines, then texts.
struct Drawing {
    struct Box {
        int left, top, width, height;
        Rgb colour;
        friend bool operator==(const Box &, const Box &) = default;
    };
    struct Line {
        int x1, y1, x2, y2; // both ends drawn
        Rgb colour;
        friend bool operator==(const Line &, const Line &) = default;
    };
    enum class Align { Left, Centre, Right };
    struct Caption {
        int x, y; // y: the top of the text; x: where `align` puts it
        Text text;
        Rgb colour;
        Align align = Align::Left;
        friend bool operator==(const Caption &, const Caption &) = default;
    };
    Rgb background{255, 255, 255};
    std::vector<Box> boxes;
    std::vector<Line> lines;
    std::vector<Caption> captions;
    friend bool operator==(const Drawing &, const Drawing &) = default;
};

// A picture in memory, as the toolkit renders one: rows from the top, each pixel 0xRRGGBB.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// A picture the toolkit paints from a Drawing: drawn anew off screen and shown whole, so an
// update never flickers, and never taking the focus.
class Chart final : public Control
{
public:
    Chart(Form &form, Twips where);
    ~Chart() override;
    void SetDrawing(Drawing drawing);
    const Drawing &Shown() const;
    int PixelWidth() const;
    int PixelHeight() const;
    // In the control's font, pixels.
    int TextWidth(const Text &text) const;
    int TextHeight() const;
    // The label that tells what the pointer or the cursor is at in the chart: a screen reader
    // finds it from the chart (which controls it), and the chart from it.
    void SetReadout(const Label &readout);
    // `drawing` painted as the control paints its own, with its font, into a picture of
    // `width` by `height` of its pixels, at the screen's scale (device pixels a pixel).
    Bitmap Render(const Drawing &drawing, int width, int height) const;

    // An item of the chart's context menu (the right button, the Menu key, Shift+F10), in the
    // order added; `key` is shown beside it, for the form's shortcut that does the same.
    void AddMenuItem(const Text &caption, Handler chosen, std::optional<Key> key = std::nullopt);
    const std::vector<ListBox::MenuItem> &MenuItems() const { return menuItems_; }

    // The pointer moved to (x, y) over the chart, in its pixels; (-1, -1) when it left.
    std::function<void(int x, int y)> PointerMoved;
    // The chart takes the focus (Tab, a click) and then the arrow keys, Home, End, Page Up,
    // Page Down, + and -, alone or with Ctrl or Shift.
    std::function<void(Key key, Modifiers held)> KeyPressed;
    // The left button pressed over the chart (and the focus taken), the pointer moved with it
    // held, and let go: x in the chart's pixels, the keys held at the press.
    enum class Drag { Press, Move, Release };
    std::function<void(Drag phase, int x, Modifiers held)> Dragged;
    // The wheel turned over the chart with Ctrl held: whole notches, away from the user
    // positive, at x in its pixels.
    std::function<void(int notches, int x)> WheelZoomed;
    std::function<void(bool focused)> FocusChanged;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::vector<ListBox::MenuItem> menuItems_;
};

class Image final : public Control
{
public:
    // Shown at its own size from the top left of `where`, never stretched. On a screen of
    // more than one device pixel per pixel, "name@2x.ext" is drawn instead when it exists.
    Image(Form &form, Twips where, const Text &resource);
    // What a screen reader offers to do with the picture, by this name: what a double-click
    // does.
    void SetAccessibleAction(const Text &name);

    Handler DblClick;
};

// A tick never runs inside another: one that falls due while a tick is still running (waiting
// in a message box, say) is dropped, and the next comes an interval later.
class Timer
{
public:
    Timer(Form &form, int intervalMs);
    ~Timer();
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // Milliseconds between ticks, as the timer holds it.
    int Interval() const;
    // A new interval (1 ms at least); a running timer's next tick is an interval from now.
    void SetInterval(int intervalMs);
    // For tests: the timer object underneath.
    NativeHandle Native() const;

    Handler Tick;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A thread of the program's own that runs jobs one at a time, in the order given, off the
// window's thread: what each job hands back is taken on the form's thread, from its event loop
// (DoEvents too), in the same order, so that a blocking call never holds the window. The thread
// is made with the first job and lasts as long as the worker. Going, the worker waits for the
// job running (a blocking call's own time-out at most), drops the jobs not started and the
// results not yet taken, and ends its thread.
class Worker
{
public:
    explicit Worker(Form &form);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // `job` on the worker's thread; then `done` on the form's thread, as an event of its own.
    void Post(std::function<void()> job, Handler done);
    // Waits for every job posted to end and runs the `done` of each here, now, in order: for a
    // window that closes with a job still going, so that its result is not lost.
    void Finish();
    // Jobs posted whose `done` has not run yet.
    int Pending() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

class Form
{
public:
    struct Settings {
        Text caption;
        int clientWidth;  // twips
        int clientHeight; // twips
        Rgb background;
        Text icon; // a resource path
        // Larger renderings of the icon, for desktops and screens that show it bigger.
        std::vector<Text> largerIcons = {};
        // A window of the program besides its main one: a top-level window of its own that
        // `owner`'s closing takes along, and whose own closing only hides it.
        Form *owner = nullptr;
        // A sizing border, the client area never smaller than the least size given (twips);
        // otherwise the size is fixed.
        bool resizable = false;
        int leastWidth = 0, leastHeight = 0;
    };
    explicit Form(const Settings &settings);
    ~Form();
    Form(const Form &) = delete;
    Form &operator=(const Form &) = delete;

    // Labels never take the focus; a label's access key focuses the control after it here.
    void SetTabOrder(const std::vector<Control *> &order);
    void SetDefaultButton(CommandButton &button);

    // Raises Load, shows the window and gives the focus to the first control that takes it.
    // The window's icon follows its first frame.
    void Show();
    NativeHandle Native() const;

    // The key pressed while the form is active runs `pressed`.
    void AddShortcut(Key key, Handler pressed);
    void SetCaption(const Text &caption);
    Text Caption() const;
    bool IsShown() const;
    // A shown form brought to the front and made the active window.
    void BringToFront();
    // As its close box: an owned form hides.
    void Close();

    // Where the window stands on the screen, in pixels: its frame's top left, and the size of
    // what it shows inside the frame.
    struct Place {
        int left, top, width, height;
    };
    Place Placement() const;
    // Its frame's top left moved to (left, top); nothing when no screen shows that corner.
    void MoveTo(int left, int top);
    // A resizable form's client area made `width` by `height` pixels, no smaller than its least.
    void Resize(int width, int height);
    // Its frame's place and size, in pixels, as the screen shows it.
    Place Frame() const;
    // The part of the screen that shows the form (the most of it) that windows may take, the
    // desktop's panels left out, in pixels.
    Place WorkArea() const;

    // A resizable form's client area changed size.
    Handler Resized;
    Handler Load;
    // The form is being closed (its close box, Escape, Close): before it hides, or before the
    // program ends with its main form.
    Handler Closing;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs every event waiting on this thread, then returns.
void DoEvents();

// The wait cursor over the program's windows for as long as it lives, for work that holds the
// window's thread (a blocking lookup). Nothing is disabled: keys and clicks given meanwhile wait
// in the system's queue and arrive once the work is done. A message box shown meanwhile has the
// ordinary pointer: it waits for the user, not the user for it. Nests.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the program says before any window opens (its help, its version, a command line it
// cannot read), as UTF-8 text. Where there is a console that is standard output and standard
// error; a Windows program has none, so there it is one box with the application's title, with
// the exclamation mark when it holds an error. False when it could not be told.
bool TellBeforeStart(const std::string &output, const std::string &error);

// True where TellBeforeStart shows a box (Windows): the command line's texts are then laid
// out for one, with that system's conventions.
extern const bool kTellsInABox;

// Asked before the application is made: empty when the toolkit can open its window here,
// otherwise why not (no display, or one it cannot reach), as the one line for standard error
// ("quintarel-ping: cannot open the display: ..."). Should the toolkit fail to start all the
// same, the application says it in the same words and ends the program with status 1.
std::string DisplayProblem();

// Runs a handler as the toolkit does: a failure that escapes is told in a box, and the program
// goes on.
void Raise(const Handler &handler);

// The backend's application, with its real message box installed. The pictures named are read
// ahead on a second core, to be handed over when the window asks for them. `argc` and `argv`
// are the toolkit's own arguments, the program's name at least; they must outlive it.
class Application
{
public:
    Application(int &argc, char **argv, const std::vector<Text> &pictures = {});
    ~Application();
    // Shows the form and runs the event loop until it is closed.
    int Run(Form &form);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace toolkit
