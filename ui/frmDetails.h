#pragma once
// The Details window: every figure of the session's statistics as labelled text, and a chart
// of the round-trip times over wall-clock time with the lost echoes marked, over a span the
// user chooses. It follows the session each tick while it is open, and never takes the focus.
#include "platform/toolkit/toolkit.h"
#include "session/HostWatch.h"
#include "session/SessionRecord.h"
#include "session/SessionStats.h"
#include "ui/ChartDrawing.h"
#include "ui/ChartGeometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class frmDetails
{
public:
    // `host` gives the host text the title names.
    frmDetails(toolkit::Form &owner, const SessionRecord &record, std::function<qp::Text()> host);

    toolkit::Form &Form() { return form; }

    // What the window asks of the notifications: whether they are on, the thresholds and the
    // session's outages, and what it tells when the user changes them.
    struct Notifications {
        std::function<bool()> on;
        std::function<void(bool)> setOn;
        std::function<HostWatch::Thresholds()> thresholds;
        std::function<void(int downAfter, int upAfter)> setThresholds;
        std::function<const std::vector<HostWatch::Outage> &()> outages;
        // The span chosen, as its place among kSpansUs, to remember.
        std::function<void(int span)> spanChosen;
    };
    void SetNotifications(Notifications hooks);
    // The span in view, as its place among kSpansUs.
    void SetSpan(int span);

    // Shown with the session's figures, or the one already open brought to the front.
    void Open();
    // Opened at a place of its own: beside `main`, on `main`'s screen, never over it where the
    // screen has room beside it; sized to fit that room, from its designed size down to its
    // least.
    void PlaceBeside(const toolkit::Form &main);

    // Where each control goes at a client size (pixels at 96 dpi, no smaller than the least):
    // the figures in three columns, or two in a narrow window; the chart takes what the height
    // gives beyond the designed one, the outages' list shrinking first below it.
    struct Arrangement {
        std::vector<toolkit::Twips> names, values; // in the order of kFigureNames
        toolkit::Twips span, spanBox, viewing, live, chart, readout, notify, downLabel, downBox,
            upLabel, upBox, outagesLabel, outages;
        std::vector<toolkit::Twips> All() const;
    };
    static Arrangement Arrange(int width, int height);
    static constexpr int kDesignedWidth = 640, kDesignedHeight = 654;
    static constexpr int kLeastWidth = 432, kLeastHeight = 496;

    // Where a window of `frame` size (width and height) opens beside `main` inside `area`
    // (frames, pixels): to the right, else the left, below or above, on the first side with
    // room for the whole; failing that on the first with room for `least`, shrunk to that
    // room; failing that too, over the main window at the area's right edge.
    using Place = toolkit::Form::Place;
    static Place Beside(const Place &main, const Place &frame, const Place &area,
                        const Place &least);
    bool IsOpen() const { return form.IsShown(); }
    // The record has changed: the figures, the chart and the title follow it.
    void Refresh();

    // The spans offered, in the order of the choice's items; 0 is the whole session.
    static constexpr std::array<std::int64_t, 4> kSpansUs{60'000'000, 600'000'000, 3'600'000'000,
                                                          0};
    static constexpr int kFirstSpan = 1; // 10 min
    // The Span box's item for a zoom between its four choices.
    static constexpr int kCustomSpan = 4;
    // Where the chart looks: its span and, scrolled back, the right edge of it.
    const chart::Viewpoint &Viewpoint() const { return viewpoint_; }
    // The stretch selected, its echoes [first, end), if any.
    std::optional<std::pair<std::size_t, std::size_t>> Selection() const { return selection_; }

    // The chart as a picture to hand on, from its menu or its keys: the chart as it shows
    // now (without the keyboard's cursor and the focus frame), at the screen's scale, stamped
    // under it with what it shows (chart::StampRows).
    toolkit::Bitmap ChartPicture() const;
    std::vector<qp::Text> StampRows() const;
    // Save Chart As writes it as a PNG file chosen in the save dialog; Copy Chart puts it on the
    // clipboard.
    void SaveChartAs();
    void CopyChart();
    static constexpr char16_t kSaveChartItem[] = u"Save Chart &As\u2026";
    static constexpr char16_t kCopyChartItem[] = u"Copy C&hart";
    static constexpr toolkit::Key kSaveChartKey = toolkit::Key::CtrlShiftS;
    static constexpr toolkit::Key kCopyChartKey = toolkit::Key::CtrlShiftP;

    // What the readout says of the chart at (x, y) in its pixels; the hint when nothing is
    // there.
    qp::Text ReadoutAt(int x, int y) const;

    // The colour of a lost echo's mark, and of the answered times' line.
    static constexpr toolkit::Rgb kLostMark = chart::kLostMark;
    static constexpr toolkit::Rgb kAnsweredLine = chart::kAnsweredLine;

    // One figure: its name and its value, as two labels a screen reader reads together.
    struct Figure {
        toolkit::Label name;
        toolkit::Label value;
    };

    toolkit::Form form;
    std::vector<std::unique_ptr<Figure>> figures; // in the order of kFigureNames
    toolkit::Label lblSpan;
    toolkit::ComboBox cboSpan;
    toolkit::Label lblViewing; // "viewing 10:42–10:52, live is 11:30" while scrolled back
    toolkit::CommandButton cmdLive;
    toolkit::Chart chart;
    toolkit::Label lblReadout;
    toolkit::CheckBox chkNotify;
    toolkit::Label lblDownAfter;
    toolkit::ComboBox cboDownAfter; // 1 to 99, the item's place one less
    toolkit::Label lblUpAfter;
    toolkit::ComboBox cboUpAfter;
    toolkit::Label lblOutages;
    toolkit::ListBox lstOutages;

    // The figures' names, as the window shows them.
    static const std::vector<qp::Text> &FigureNames();
    static constexpr char16_t kChartName[] = u"Round-trip times";
    static constexpr char16_t kReadoutHint[] =
        u"Point at the chart, or use the arrow keys there, for the time and status of its echoes.";

    // An outage as the list shows it.
    static qp::Text OutageText(const HostWatch::Outage &outage);

private:
    // The suites' look at the chart's view (tests/support/details_peek.h).
    friend struct DetailsPeek;
    void Draw();
    // The controls moved to the form's client size.
    void LayOut();
    void ShowNotifications();
    void Pointed(int x, int y);
    // Left, Right, Home and End move the chart's cursor from column to column; the readout
    // tells what was pointed at or stepped to last. Ctrl+Left and Ctrl+Right scroll a tenth of
    // the view, Page Up and Page Down a whole one, + and - zoom, End comes back to the present;
    // Shift+Left and Shift+Right select.
    void Step(toolkit::Key key, toolkit::Modifiers held);
    // Looking back and zooming.
    void Scroll(int tenths);
    void Zoom(int steps, std::optional<std::int64_t> aroundUs);
    void GoLive();
    void ShowSpan();
    void Dragged(toolkit::Chart::Drag phase, int x, toolkit::Modifiers held);
    // The selected stretch: the columns from `a` to `b` of the view, either way round.
    void SelectColumns(std::size_t a, std::size_t b);
    void ClearSelection();
    // The figures of the selected stretch and its outages, as the readout tells them.
    static qp::Text SelectionText(const chart::StretchFigures &figures);
    // The column of the view that holds the cursor's echo, or none.
    std::optional<std::size_t> CursorColumn() const;
    std::vector<qp::Text> FigureValues() const;
    static std::vector<std::unique_ptr<Figure>> MakeFigures(toolkit::Form &form);
    // The chart's menu items and their keys.
    void AddPictureItems();

    const SessionRecord &record_;
    std::function<qp::Text()> host_;
    SessionStats stats_;
    chart::EchoPyramid pyramid_;
    chart::Layout layout_; // the chart's view, kept between redraws
    int pointerX_ = -1, pointerY_ = -1;
    std::optional<std::size_t> cursorEcho_; // the keyboard's place in the chart
    bool chartFocused_ = false;
    chart::Viewpoint viewpoint_;
    struct DragStart {
        int x;
        std::int64_t toSteadyUs; // the view's right edge at the press
        bool select;             // Shift held: a stretch selected, not the view moved
        bool following;          // the view followed the present at the press
    };
    std::optional<DragStart> drag_;
    std::optional<std::pair<std::size_t, std::size_t>> selection_;
    std::optional<std::size_t> selectFrom_; // the echo a Shift+arrow selection grows from
    qp::Text selectionText_;
    std::uint32_t generation_ = 0;               // the session last shown
    std::optional<std::array<int, 3>> measured_; // the axes' label widths and a line's height
    Notifications notifications_;
    qp::Text summary_; // the chart's summary as a screen reader has it
    std::vector<HostWatch::Outage> shownOutages_;
    qp::Text chartFolder_; // where the last chart was saved
};
