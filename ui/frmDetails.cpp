#include "ui/frmDetails.h"

#include "net/mdlPing.h"
#include "platform/toolkit/listtext.h"
#include "platform/win32/user32.h"
#include "session/ProbeText.h"
#include "session/TimeText.h"
#include "ui/ChartDrawing.h"

#include <algorithm>
#include <utility>

namespace {

using qp::Text;
using toolkit::Drawing;
using toolkit::Rgb;

constexpr Rgb kBackground{240, 240, 240};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// Laid out in pixels at 96 dpi, given to the toolkit in twips.
constexpr int kPx = toolkit::kTwipsPerPixel;
constexpr int kWidth = frmDetails::kDesignedWidth, kRow = 18, kNameWidth = 112, kValueWidth = 92;
constexpr int kGridColumns = 3, kGridRows = 4;
constexpr int kChartTop = 206, kChartHeight = 264;
constexpr int kNotifyTop = kChartTop + kChartHeight + 32, kOutagesTop = kNotifyTop + 30;
constexpr int kOutagesHeight = 96, kHeight = kOutagesTop + 18 + kOutagesHeight + 8;
static_assert(kHeight == frmDetails::kDesignedHeight);
// A figure's cell; the least heights of the chart and of the outages' list.
constexpr int kCell = kNameWidth + kValueWidth + 4, kLeastChart = 100, kLeastOutages = 40;
// The notification's row takes its thresholds to a row of their own below this width.
constexpr int kNotifyRowWidth = 580;
constexpr int kLiveWidth = 60;

// The thresholds' choices: "1" to "99".
std::vector<qp::Text> Thresholds()
{
    std::vector<qp::Text> items;
    for (int i = HostWatch::kMinThreshold; i <= HostWatch::kMaxThreshold; ++i)
        items.push_back(qp::Text::Number(i));
    return items;
}

toolkit::Twips At(int left, int top, int width, int height)
{
    return {left * kPx, top * kPx, width * kPx, height * kPx};
}

// A status's words as the list shows them, without the brackets.
Text Words(const Text &status)
{
    Text words = status;
    if (words.StartsWith(u"[ ") && words.View().ends_with(u" ]"))
        words = words.Mid(2, words.size() - 4);
    return words;
}

Text Count(std::size_t n)
{
    return Text::Number(static_cast<long long>(n));
}

} // namespace

frmDetails::Arrangement frmDetails::Arrange(int width, int height)
{
    width = std::max(width, kLeastWidth);
    height = std::max(height, kLeastHeight);
    Arrangement a;
    // The figures: a grid of name and value cells, then the wide ones a row each.
    const int columns = width >= 8 + kGridColumns * kCell + 4 ? kGridColumns : 2;
    const int gridCells = kGridColumns * kGridRows;
    const int gridRows = (gridCells + columns - 1) / columns;
    const std::size_t count = FigureNames().size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool wide = int(i) >= gridCells;
        const int column = wide ? 0 : int(i) % columns;
        const int row = wide ? gridRows + (int(i) - gridCells) : int(i) / columns;
        const int left = 8 + column * kCell, top = 8 + row * kRow;
        const int valueWidth = wide ? width - 16 - kNameWidth : kValueWidth;
        a.names.push_back(At(left, top, kNameWidth, kRow));
        a.values.push_back(At(left + kNameWidth, top, valueWidth, kRow));
    }
    const int rows = gridRows + int(count) - gridCells;
    const int spanTop = 8 + rows * kRow + 8;
    a.span = At(8, spanTop + 3, 40, kRow);
    a.spanBox = At(52, spanTop, 120, 21);
    // Beside it, what the chart is looking at while it is scrolled back, and the way back.
    a.live = At(width - 8 - kLiveWidth, spanTop - 1, kLiveWidth, 23);
    a.viewing = At(180, spanTop + 3, width - 8 - kLiveWidth - 8 - 180, kRow);
    // Below the chart: the readout, the notification's row (its thresholds on a row of their
    // own when narrow), the outages' caption and list.
    const int chartTop = spanTop + 28;
    const bool narrow = width < kNotifyRowWidth;
    const int below = 32 + (narrow ? 56 : 30) + 18 + 8;
    const int room = height - chartTop - below;
    const int outagesHeight = std::clamp(room - kChartHeight, kLeastOutages, kOutagesHeight);
    const int chartHeight = std::max(kLeastChart, room - outagesHeight);
    a.chart = At(8, chartTop, width - 16, chartHeight);
    const int chartEnd = chartTop + chartHeight;
    a.readout = At(8, chartEnd + 6, width - 16, kRow);
    const int notifyTop = chartEnd + 32;
    a.notify = At(8, notifyTop, 300, 20);
    const int thresholdsTop = narrow ? notifyTop + 26 : notifyTop;
    const int thresholdsLeft = narrow ? 8 : 316;
    a.downLabel = At(thresholdsLeft, thresholdsTop + 3, 76, kRow);
    a.downBox = At(thresholdsLeft + 76, thresholdsTop, 52, 21);
    a.upLabel = At(thresholdsLeft + 140, thresholdsTop + 3, 64, kRow);
    a.upBox = At(thresholdsLeft + 204, thresholdsTop, 52, 21);
    const int outagesTop = thresholdsTop + 30;
    a.outagesLabel = At(8, outagesTop, 200, kRow);
    a.outages = At(8, outagesTop + 18, width - 16, outagesHeight);
    return a;
}

std::vector<toolkit::Twips> frmDetails::Arrangement::All() const
{
    std::vector<toolkit::Twips> all;
    for (std::size_t i = 0; i < names.size(); ++i) {
        all.push_back(names[i]);
        all.push_back(values[i]);
    }
    for (const toolkit::Twips &t : {span, spanBox, viewing, live, chart, readout, notify, downLabel,
                                    downBox, upLabel, upBox, outagesLabel, outages})
        all.push_back(t);
    return all;
}

frmDetails::Place frmDetails::Beside(const Place &main, const Place &frame, const Place &area,
                                     const Place &least)
{
    constexpr int kGap = 8;
    const int width = std::min(frame.width, area.width);
    const int height = std::min(frame.height, area.height);
    const int areaRight = area.left + area.width, areaBottom = area.top + area.height;
    const int mainRight = main.left + main.width, mainBottom = main.top + main.height;
    // Across from the main window's top (to either side) or its left (above or below), moved
    // in as far as the area needs.
    const auto acrossTop = [&](int h) {
        return std::clamp(main.top, area.top, std::max(area.top, areaBottom - h));
    };
    const auto acrossLeft = [&](int w) {
        return std::clamp(main.left, area.left, std::max(area.left, areaRight - w));
    };
    struct Side {
        int room;
        bool sideways;
    };
    const Side sides[] = {{areaRight - mainRight - kGap, true},
                          {main.left - kGap - area.left, true},
                          {areaBottom - mainBottom - kGap, false},
                          {main.top - kGap - area.top, false}};
    for (const bool whole : {true, false})
        for (std::size_t k = 0; k < std::size(sides); ++k) {
            const Side &s = sides[k];
            const int wanted = s.sideways ? width : height;
            const int smallest = s.sideways ? least.width : least.height;
            if (s.room < (whole ? wanted : smallest))
                continue;
            const int fit = std::min(wanted, s.room);
            if (s.sideways)
                return {k == 0 ? mainRight + kGap : main.left - kGap - fit, acrossTop(height), fit,
                        height};
            return {acrossLeft(width), k == 2 ? mainBottom + kGap : main.top - kGap - fit, width,
                    fit};
        }
    return {std::max(area.left, areaRight - width), acrossTop(height), width, height};
}

void frmDetails::PlaceBeside(const toolkit::Form &main)
{
    // The frame's border and title: this window's own where the system knows them before it
    // is shown (Windows, whose sizing border is wider), else the main window's, which the
    // window manager gives both alike.
    const Place mainFrame = main.Frame(), mainClient = main.Placement();
    const Place frame = form.Frame(), client = form.Placement();
    const int borderWidth =
        std::max({0, mainFrame.width - mainClient.width, frame.width - client.width});
    const int borderHeight =
        std::max({0, mainFrame.height - mainClient.height, frame.height - client.height});
    const Place at =
        Beside(mainFrame, {0, 0, client.width + borderWidth, client.height + borderHeight},
               main.WorkArea(), {0, 0, kLeastWidth + borderWidth, kLeastHeight + borderHeight});
    form.Resize(at.width - borderWidth, at.height - borderHeight);
    form.MoveTo(at.left, at.top);
}

void frmDetails::LayOut()
{
    const Place client = form.Placement();
    const Arrangement a = Arrange(client.width, client.height);
    for (std::size_t i = 0; i < figures.size() && i < a.names.size(); ++i) {
        figures[i]->name.Move(a.names[i]);
        figures[i]->value.Move(a.values[i]);
    }
    lblSpan.Move(a.span);
    cboSpan.Move(a.spanBox);
    lblViewing.Move(a.viewing);
    cmdLive.Move(a.live);
    chart.Move(a.chart);
    lblReadout.Move(a.readout);
    chkNotify.Move(a.notify);
    lblDownAfter.Move(a.downLabel);
    cboDownAfter.Move(a.downBox);
    lblUpAfter.Move(a.upLabel);
    cboUpAfter.Move(a.upBox);
    lblOutages.Move(a.outagesLabel);
    lstOutages.Move(a.outages);
    Draw();
}

std::vector<std::unique_ptr<frmDetails::Figure>> frmDetails::MakeFigures(toolkit::Form &form)
{
    // Made first, so that the window's controls follow the order on screen for a screen
    // reader, each figure's name before its value.
    const Arrangement a = Arrange(kWidth, kHeight);
    const std::vector<Text> &names = FigureNames();
    std::vector<std::unique_ptr<Figure>> figures;
    for (std::size_t i = 0; i < names.size(); ++i)
        figures.emplace_back(
            new Figure{toolkit::Label(form, a.names[i], {names[i], kBlack, std::nullopt}),
                       toolkit::Label(form, a.values[i], {u"\u2013", kBlack, std::nullopt})});
    return figures;
}

const std::vector<Text> &frmDetails::FigureNames()
{
    static const std::vector<Text> names{
        u"Sent:",           u"Answered:",       u"Lost:",        u"Loss, 1 min:",
        u"Loss, 10 min:",   u"Loss, session:",  u"Minimum:",     u"Average:",
        u"Maximum:",        u"Mdev:",           u"Jitter:",      u"95th percentile:",
        u"Lost by status:", u"Longest outage:", u"Current run:", u"Late:",
        u"Probe:"};
    return names;
}

frmDetails::frmDetails(toolkit::Form &owner, const SessionRecord &record,
                       std::function<Text()> host)
    : form({u"Details",
            kWidth * kPx,
            kHeight * kPx,
            kBackground,
            u":/quintarel-ping/icon.ico",
            {u":/quintarel-ping/icon-48.png", u":/quintarel-ping/icon-256.png"},
            &owner,
            /*resizable*/ true,
            kLeastWidth * kPx,
            kLeastHeight * kPx}),
      figures(MakeFigures(form)),
      lblSpan(form, At(8, 145, 40, kRow), {u"&Span:", kBlack, std::nullopt}),
      cboSpan(form, At(52, 142, 120, 21),
              {u"1 min", u"10 min", u"1 h", u"Whole session", u"custom"}),
      lblViewing(form, At(180, 145, kWidth - 8 - kLiveWidth - 8 - 180, kRow),
                 {Text(), kBlack, std::nullopt}),
      cmdLive(form, At(kWidth - 8 - kLiveWidth, 141, kLiveWidth, 23), u"&Live"),
      chart(form, At(8, kChartTop, kWidth - 16, kChartHeight)),
      lblReadout(form, At(8, kChartTop + kChartHeight + 6, kWidth - 16, kRow),
                 {kReadoutHint, kBlack, std::nullopt}),
      chkNotify(form, At(8, kNotifyTop, 300, 20), u"&Notify when the host goes down or comes back"),
      lblDownAfter(form, At(316, kNotifyTop + 3, 76, kRow),
                   {u"Do&wn after:", kBlack, std::nullopt}),
      cboDownAfter(form, At(392, kNotifyTop, 52, 21), Thresholds()),
      lblUpAfter(form, At(456, kNotifyTop + 3, 64, kRow), {u"U&p after:", kBlack, std::nullopt}),
      cboUpAfter(form, At(520, kNotifyTop, 52, 21), Thresholds()),
      lblOutages(form, At(8, kOutagesTop, 200, kRow), {u"&Outages:", kBlack, std::nullopt}),
      lstOutages(form, At(8, kOutagesTop + 18, kWidth - 16, kOutagesHeight), {kBlack, kWhite}),
      record_(record), host_(std::move(host))
{
    // Each value is read with its name.
    for (const std::unique_ptr<Figure> &f : figures)
        f->name.SetLabelFor(f->value);
    cboSpan.SetListIndex(kFirstSpan);
    viewpoint_.spanUs = kSpansUs[kFirstSpan];
    cboSpan.Click = [this] {
        const int chosen = cboSpan.ListIndex();
        if (chosen < 0 || chosen >= int(kSpansUs.size())) {
            ShowSpan(); // "custom" is shown, not chosen
            return;
        }
        viewpoint_.spanUs = kSpansUs[std::size_t(chosen)];
        Draw();
        if (notifications_.spanChosen)
            notifications_.spanChosen(chosen);
    };
    cmdLive.Click = [this] { GoLive(); };
    chkNotify.Click = [this] {
        if (notifications_.setOn)
            notifications_.setOn(chkNotify.Value());
    };
    const auto thresholdsChosen = [this] {
        if (notifications_.setThresholds)
            notifications_.setThresholds(cboDownAfter.ListIndex() + HostWatch::kMinThreshold,
                                         cboUpAfter.ListIndex() + HostWatch::kMinThreshold);
    };
    cboDownAfter.Click = thresholdsChosen;
    cboUpAfter.Click = thresholdsChosen;
    lstOutages.SetAccessibleName(u"Outages");
    // Columns of its own, in dialog units (a quarter of an average letter): the widest first
    // piece ("from 00:00:00 to 00:00:00 (Stop)") with room to spare, then the length. The
    // list's default stops, a few letters apart, put "still down" and its length on the same
    // stop as a shorter line, and Wine draws a long piece wider than it measures, over the next.
    const std::array<std::int32_t, 2> outageStops{160, 224};
    win32::SendMessageA(lstOutages.hWnd(), win32::LB_SETTABSTOPS, win32::WPARAM{outageStops.size()},
                        reinterpret_cast<win32::LPARAM>(outageStops.data()));
    chart.SetAccessibleName(kChartName, chart::Describe(chart::View{}, 0));
    chart.SetReadout(lblReadout);
    chart.PointerMoved = [this](int x, int y) { Pointed(x, y); };
    chart.KeyPressed = [this](toolkit::Key key, toolkit::Modifiers held) { Step(key, held); };
    chart.Dragged = [this](toolkit::Chart::Drag phase, int x, toolkit::Modifiers held) {
        Dragged(phase, x, held);
    };
    chart.WheelZoomed = [this](int notches, int x) {
        const chart::View &v = layout_.Current();
        const std::int64_t spanUs = v.toSteadyUs - v.fromSteadyUs;
        Zoom(notches, v.fromSteadyUs + std::int64_t(std::clamp(x - v.left, 0, v.width)) * spanUs /
                                           std::max(1, v.width));
    };
    chart.FocusChanged = [this](bool focused) {
        chartFocused_ = focused;
        Draw();
    };
    form.SetTabOrder({&lblSpan, &cboSpan, &cmdLive, &chart, &chkNotify, &lblDownAfter,
                      &cboDownAfter, &lblUpAfter, &cboUpAfter, &lblOutages, &lstOutages});
    // Escape clears a selection first; with none, it closes the window.
    form.AddShortcut(toolkit::Key::Escape, [this] {
        if (selection_)
            ClearSelection();
        else
            form.Close();
    });
    form.Resized = [this] { LayOut(); };
    AddPictureItems();
}

void frmDetails::SetNotifications(Notifications hooks)
{
    notifications_ = std::move(hooks);
    ShowNotifications();
}

void frmDetails::SetSpan(int span)
{
    span = std::clamp(span, 0, int(kSpansUs.size()) - 1);
    cboSpan.SetListIndex(span);
    viewpoint_ = {kSpansUs[std::size_t(span)], std::nullopt};
}

Text frmDetails::OutageText(const HostWatch::Outage &o)
{
    const auto clock = [](std::int64_t utcUs) {
        return chart::ClockText(utcUs, toolkit::LocalTimeAt(utcUs / 1000).offsetMinutes);
    };
    Text text = u"from " + clock(o.beganUtcUs);
    if (o.endedUtcUs)
        text += u" to " + clock(*o.endedUtcUs) + (o.endedByStop ? u" (Stop)" : u"");
    else
        text += u", still down";
    text += u"\t" + TimeText::Duration(o.lengthUs) + u"\t" + Count(o.echoesLost) +
            (o.echoesLost == 1 ? u" echo lost" : u" echoes lost");
    return text;
}

void frmDetails::ShowNotifications()
{
    if (notifications_.on && chkNotify.Value() != notifications_.on())
        chkNotify.SetValue(notifications_.on());
    if (notifications_.thresholds) {
        const HostWatch::Thresholds t = notifications_.thresholds();
        if (cboDownAfter.ListIndex() != t.downAfter - HostWatch::kMinThreshold)
            cboDownAfter.SetListIndex(t.downAfter - HostWatch::kMinThreshold);
        if (cboUpAfter.ListIndex() != t.upAfter - HostWatch::kMinThreshold)
            cboUpAfter.SetListIndex(t.upAfter - HostWatch::kMinThreshold);
    }
    if (!notifications_.outages)
        return;
    // Listed anew only when an outage began, grew or ended: a handful in a session.
    const std::vector<HostWatch::Outage> &outages = notifications_.outages();
    if (outages == shownOutages_)
        return;
    shownOutages_ = outages;
    lstOutages.Clear();
    for (const HostWatch::Outage &o : shownOutages_)
        lstOutages.AddItem(OutageText(o));
}

void frmDetails::Open()
{
    if (IsOpen()) {
        form.BringToFront();
        return;
    }
    Refresh();
    form.Show();
}

std::vector<Text> frmDetails::FigureValues() const
{
    const SessionStats &s = stats_;
    Text byStatus;
    for (const auto &[words, count] : s.LostByStatus())
        byStatus += (byStatus.empty() ? Text() : Text(u", ")) + Words(words) + u' ' + Count(count);
    Text outage = u"\u2013";
    if (const std::optional<SessionStats::Outage> o = s.LongestOutage()) {
        outage = Text(u"from ") +
                 chart::ClockText(o->beganUtcUs,
                                  toolkit::LocalTimeAt(o->beganUtcUs / 1000).offsetMinutes) +
                 u", " + TimeText::Duration(o->lengthUs) + u", " + Count(o->echoes) +
                 (o->echoes == 1 ? u" echo" : u" echoes");
    }
    return {Count(s.Sent()),
            Count(s.Answered()),
            Count(s.Lost()),
            FormatPercent(s.LossPercentLastMinute()),
            FormatPercent(s.LossPercentLastTenMinutes()),
            FormatPercent(s.LossPercent()),
            FormatMs(s.MinMs()),
            FormatMs(s.AvgMs()),
            FormatMs(s.MaxMs()),
            FormatMs(s.MdevMs()),
            FormatMsThreeDecimals(s.JitterMs()),
            FormatMs(s.Percentile95Ms()),
            byStatus.empty() ? Text(u"\u2013") : byStatus,
            outage,
            FormatRun(s.CurrentRun()),
            FormatLate(s, mdlPing::TellsLateAnswers()),
            Text::FromUtf8(ProbeText(record_.AskedProbe()))};
}

void frmDetails::Refresh()
{
    stats_.Update(record_, record_.Now().steadyUs);
    const std::vector<Text> values = FigureValues();
    // Only what changed is set: a label set anew is drawn anew.
    for (std::size_t i = 0; i < figures.size() && i < values.size(); ++i)
        if (figures[i]->value.Caption() != values[i])
            figures[i]->value.SetCaption(values[i]);
    const Text title = u"Details - " + (host_ ? host_() : Text()).Printable();
    if (form.Caption() != title)
        form.SetCaption(title);
    if (record_.Generation() != generation_) {
        generation_ = record_.Generation();
        cursorEcho_.reset(); // a new session: the cursor's echo is gone, and what was selected
        viewpoint_.toSteadyUs.reset();
        selection_.reset();
        selectFrom_.reset();
        selectionText_ = Text();
    }
    pyramid_.Update(record_);
    Draw();
    ShowNotifications();
}

void frmDetails::Draw()
{
    // The label widths are asked once: the font does not change.
    if (!measured_)
        measured_ = std::array<int, 3>{chart.TextWidth(u"00:00:00"), chart.TextWidth(u"000.00"),
                                       chart.TextHeight()};
    const std::array<int, 3> &measured = *measured_;
    chart::Request request;
    if (!record_.empty())
        viewpoint_ = chart::Clamped(viewpoint_, record_[0].SentSteadyUs(),
                                    record_[record_.size() - 1].SentSteadyUs());
    request.spanUs = viewpoint_.spanUs;
    request.toSteadyUs = viewpoint_.toSteadyUs;
    request.width = chart.PixelWidth();
    request.height = chart.PixelHeight();
    request.timeLabelWidth = measured[0];
    request.msLabelWidth = measured[1];
    request.textHeight = measured[2];
    if (!record_.empty())
        request.utcOffsetMinutes =
            toolkit::LocalTimeAt(record_[record_.size() - 1].SentUtcUs() / 1000).offsetMinutes;
    const chart::View &v = layout_.Update(record_, pyramid_, request);
    // The cursor's echo gone from the view (an older one than the span holds): the cursor
    // takes the oldest column in view, and stays on that one's echo from then on.
    if (cursorEcho_ && !v.columns.empty() && *cursorEcho_ < v.columns.front().first)
        cursorEcho_ = v.columns.front().first;
    // Scrolled back past it, the newest column in view.
    if (cursorEcho_ && !v.columns.empty() && *cursorEcho_ >= v.columns.back().end)
        cursorEcho_ = v.columns.back().first;
    const std::optional<std::size_t> cursor = CursorColumn();
    chart::Marks marks{cursor, chartFocused_};
    if (selection_)
        marks.selected = selection_;
    Drawing d = chart::Draw(v, record_, request, marks);
    // Scrolled back, the chart says so: what it shows and where the present is.
    Text viewing;
    if (viewpoint_.toSteadyUs && !record_.empty()) {
        const auto minutes = [&](std::int64_t steadyUs) {
            return chart::ClockText(steadyUs + v.utcMinusSteadyUs, request.utcOffsetMinutes)
                .Left(5);
        };
        viewing = u"viewing " + minutes(v.fromSteadyUs) + u"\u2013" + minutes(v.toSteadyUs) +
                  u", live is " + minutes(record_[record_.size() - 1].SentSteadyUs());
    }
    if (lblViewing.Caption() != viewing)
        lblViewing.SetCaption(viewing);
    // What a screen reader hears of it: what is in view, and what is selected.
    Text summary = chart::Describe(v, request.utcOffsetMinutes);
    if (!viewing.empty())
        summary = viewing + u". " + summary;
    if (!selectionText_.empty())
        summary += u" " + selectionText_;
    if (summary != summary_) {
        summary_ = summary;
        chart.SetAccessibleName(kChartName, summary);
    }
    // A picture the same as the one shown is not painted again: at a million echoes, most ticks
    // move no pixel.
    if (!(d == chart.Shown()))
        chart.SetDrawing(std::move(d));
    // The readout follows the pointer, else tells the selection's figures, else the cursor.
    Text readout = kReadoutHint;
    if (pointerX_ >= 0)
        readout = ReadoutAt(pointerX_, pointerY_);
    else if (!selectionText_.empty())
        readout = selectionText_;
    else if (cursor)
        readout = ReadoutAt(v.columns[*cursor].x, v.top);
    if (lblReadout.Caption() != readout)
        lblReadout.SetCaption(readout);
}

std::optional<std::size_t> frmDetails::CursorColumn() const
{
    if (!cursorEcho_)
        return std::nullopt;
    return chart::ColumnOf(layout_.Current(), *cursorEcho_);
}

void frmDetails::Step(toolkit::Key key, toolkit::Modifiers held)
{
    using toolkit::Key;
    if (key == Key::Plus || key == Key::Minus) {
        Zoom(key == Key::Plus ? 1 : -1, std::nullopt);
        return;
    }
    if (key == Key::PageUp || key == Key::PageDown) {
        Scroll(key == Key::PageUp ? -10 : 10);
        return;
    }
    if (held.ctrl && (key == Key::Left || key == Key::Right)) {
        Scroll(key == Key::Left ? -1 : 1);
        return;
    }
    if (key == Key::End && viewpoint_.toSteadyUs) {
        GoLive();
        return;
    }
    const std::vector<chart::Column> &columns = layout_.Current().columns;
    const std::size_t count = columns.size();
    if (count == 0)
        return;
    const std::optional<std::size_t> now = CursorColumn();
    std::size_t next = count - 1; // a first arrow starts at the newest
    if (key == Key::Home)
        next = 0;
    else if (key == Key::End)
        next = count - 1;
    else if (now && key == Key::Left)
        next = *now > 0 ? *now - 1 : 0;
    else if (now && key == Key::Right)
        next = std::min(*now + 1, count - 1);
    const bool selecting = held.shift && (key == Key::Left || key == Key::Right);
    if (selecting) {
        // The stretch grows from the column the cursor stood on when Shift was first held.
        const std::size_t from = now.value_or(count - 1);
        if (!selectFrom_)
            selectFrom_ = columns[from].first;
        if (!now)
            next = key == Key::Left && from > 0 ? from - 1 : from;
    } else
        selectFrom_.reset();
    cursorEcho_ = columns[next].first;
    if (selecting)
        SelectColumns(*chart::ColumnOf(layout_.Current(), *selectFrom_), next);
    // The latest of the two is told: the pointer's readout gives way until it moves again.
    pointerX_ = pointerY_ = -1;
    Draw();
}

void frmDetails::Scroll(int tenths)
{
    if (record_.empty())
        return;
    viewpoint_ = chart::Scrolled(viewpoint_, record_[0].SentSteadyUs(),
                                 record_[record_.size() - 1].SentSteadyUs(), tenths);
    Draw();
}

void frmDetails::Zoom(int steps, std::optional<std::int64_t> aroundUs)
{
    if (record_.empty())
        return;
    viewpoint_ = chart::Zoomed(viewpoint_, record_[0].SentSteadyUs(),
                               record_[record_.size() - 1].SentSteadyUs(), steps, aroundUs);
    ShowSpan();
    Draw();
    // Landing on one of the four choices chooses it, as the setting remembers.
    const int shown = cboSpan.ListIndex();
    if (shown != kCustomSpan && notifications_.spanChosen)
        notifications_.spanChosen(shown);
}

void frmDetails::ShowSpan()
{
    const auto at = std::find(kSpansUs.begin(), kSpansUs.end(), viewpoint_.spanUs);
    const int index = at == kSpansUs.end() ? kCustomSpan : int(at - kSpansUs.begin());
    if (cboSpan.ListIndex() != index)
        cboSpan.SetListIndex(index);
}

void frmDetails::GoLive()
{
    viewpoint_.toSteadyUs.reset();
    if (!record_.empty())
        cursorEcho_ = record_.size() - 1; // the newest echo
    pointerX_ = pointerY_ = -1;
    Draw();
}

void frmDetails::Dragged(toolkit::Chart::Drag phase, int x, toolkit::Modifiers held)
{
    using Drag = toolkit::Chart::Drag;
    const chart::View &v = layout_.Current();
    if (phase == Drag::Press) {
        drag_ = DragStart{x, v.toSteadyUs, held.shift, !viewpoint_.toSteadyUs};
        if (held.shift)
            selectFrom_.reset();
        return;
    }
    if (!drag_ || record_.empty())
        return;
    const DragStart start = *drag_;
    if (phase == Drag::Release)
        drag_.reset();
    if (start.select) {
        // The columns between the press and here, whichever way the drag went.
        const int from = std::min(start.x, x), to = std::max(start.x, x);
        std::optional<std::size_t> first, last;
        for (std::size_t k = 0; k < v.columns.size(); ++k)
            if (v.columns[k].x >= from && v.columns[k].x <= to) {
                if (!first)
                    first = k;
                last = k;
            }
        if (first)
            SelectColumns(*first, *last);
        // The latest told: the stretch's figures, until the pointer moves on.
        pointerX_ = pointerY_ = -1;
        Draw();
        return;
    }
    // The chart follows the pointer as paper would: dragged to the right, it shows earlier.
    if (x == start.x || viewpoint_.spanUs <= 0)
        return;
    const std::int64_t spanUs = v.toSteadyUs - v.fromSteadyUs;
    const std::int64_t moved = std::int64_t(x - start.x) * spanUs / std::max(1, v.width);
    const std::int64_t newestUs = record_[record_.size() - 1].SentSteadyUs();
    viewpoint_ = chart::Clamped({viewpoint_.spanUs, start.toSteadyUs - moved},
                                record_[0].SentSteadyUs(), newestUs);
    // Pulled toward the future from the present: it goes on following.
    if (start.following && viewpoint_.toSteadyUs && *viewpoint_.toSteadyUs >= newestUs)
        viewpoint_.toSteadyUs.reset();
    Draw();
}

Text frmDetails::ReadoutAt(int x, int) const
{
    const std::optional<chart::Column> c = chart::ColumnAt(layout_.Current(), x);
    if (!c)
        return kReadoutHint;
    const int offset = toolkit::LocalTimeAt(record_[c->first].SentUtcUs() / 1000).offsetMinutes;
    Text text = chart::ClockText(record_[c->first].SentUtcUs(), offset);
    const std::size_t echoes = c->end - c->first;
    if (echoes > 1)
        text += u" to " + chart::ClockText(record_[c->end - 1].SentUtcUs(), offset) + u" (" +
                Count(echoes) + u" echoes)";
    const chart::Summary &s = c->summary;
    if (s.answered == 1)
        text += u"  " + FormatMs(s.minUs / 1000.0);
    else if (s.answered > 1)
        text += u"  " + FormatMs(s.minUs / 1000.0) + u" to " + FormatMs(s.maxUs / 1000.0);
    if (s.lost) {
        const std::size_t lost = chart::FirstLost(record_, c->first, c->end);
        text += (s.answered ? Text(u", ") : Text(u"  ")) +
                (s.lost == 1 ? Text(u"lost: ") : Count(s.lost) + u" lost, the first: ") +
                Words(mdlPing::EchoStatusText(record_[lost].Status()));
    }
    return text;
}

void frmDetails::Pointed(int x, int y)
{
    pointerX_ = x;
    pointerY_ = y;
    Text readout = kReadoutHint;
    if (x >= 0)
        readout = ReadoutAt(x, y);
    else if (const std::optional<std::size_t> cursor = CursorColumn()) {
        const chart::View &v = layout_.Current();
        readout = ReadoutAt(v.columns[*cursor].x, v.top);
    }
    if (lblReadout.Caption() != readout)
        lblReadout.SetCaption(readout);
}

// The selected stretch and its figures, kept apart from the session's statistics above.
void frmDetails::SelectColumns(std::size_t a, std::size_t b)
{
    const std::vector<chart::Column> &columns = layout_.Current().columns;
    if (columns.empty())
        return;
    const std::size_t lo = std::min({a, b, columns.size() - 1});
    const std::size_t hi = std::min(std::max(a, b), columns.size() - 1);
    const std::pair<std::size_t, std::size_t> stretch{columns[lo].first, columns[hi].end};
    if (selection_ == stretch)
        return;
    selection_ = stretch;
    static const std::vector<HostWatch::Outage> kNone;
    const chart::StretchFigures f =
        chart::Stretch(record_, pyramid_, stretch.first, stretch.second,
                       notifications_.outages ? notifications_.outages() : kNone);
    selectionText_ = SelectionText(f);
}

void frmDetails::ClearSelection()
{
    selection_.reset();
    selectFrom_.reset();
    selectionText_ = Text();
    Draw();
}

Text frmDetails::SelectionText(const chart::StretchFigures &f)
{
    const auto clock = [](std::int64_t utcUs) {
        return chart::ClockText(utcUs, toolkit::LocalTimeAt(utcUs / 1000).offsetMinutes);
    };
    // Short enough for the readout's one line: the four times under one unit.
    const auto ms = [](const auto &us) {
        Text t = us ? FormatMs(double(*us) / 1000.0) : FormatMs(std::nullopt);
        if (t.View().ends_with(u" ms"))
            t.Chop(3);
        return t;
    };
    Text text = u"Selected " + clock(f.fromUtcUs) + u"\u2013" + clock(f.toUtcUs) + u": sent " +
                Count(f.sent) + u", lost " + Count(f.lost) + u" (" +
                FormatPercent(f.sent ? 100.0 * double(f.lost) / double(f.sent) : 0.0) +
                u"); min/avg/max/mdev " + ms(f.minUs) + u"/" + ms(f.avgUs) + u"/" + ms(f.maxUs) +
                u"/" + ms(f.mdevUs) + u" ms; p95 " + ms(f.p95Us) + u" ms; " + Count(f.outages) +
                (f.outages == 1 ? u" outage" : u" outages");
    return text;
}
