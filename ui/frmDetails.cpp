#include "ui/frmDetails.h"

#include "net/mdlPing.h"
#include "platform/toolkit/listtext.h"

#include <algorithm>
#include <utility>

namespace {

using qp::Text;
using toolkit::Drawing;
using toolkit::Rgb;

constexpr Rgb kBackground{240, 240, 240};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kAxis{96, 96, 96};
constexpr Rgb kGrid{220, 220, 220};
constexpr Rgb kAnswered = frmDetails::kAnsweredLine;
constexpr Rgb kLost = frmDetails::kLostMark;
constexpr Rgb kLostBand{255, 205, 205};

// Laid out in pixels at 96 dpi, given to the toolkit in twips.
constexpr int kPx = toolkit::kTwipsPerPixel;
constexpr int kWidth = 640, kRow = 18, kNameWidth = 112, kValueWidth = 92;
constexpr int kGridColumns = 3, kGridRows = 4;
constexpr int kChartTop = 170, kChartHeight = 264;
constexpr int kNotifyTop = kChartTop + kChartHeight + 32, kOutagesTop = kNotifyTop + 30;
constexpr int kOutagesHeight = 96, kHeight = kOutagesTop + 18 + kOutagesHeight + 8;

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

// Whether a pause lies before one of the echoes from `from` to `to`: the chart then leaves a
// gap rather than joining the times across it.
bool PausedBetween(const SessionRecord &record, std::size_t from, std::size_t to)
{
    for (const SessionPause &p : record.Pauses())
        if (p.before >= from && p.before <= to)
            return true;
    return false;
}

// The spans of neighbouring columns as boxes: the part that a run of them shares as one wide
// box and what each has above and below it as its own, so that a toolkit fills tall spans
// row by row rather than pixel by pixel. The run goes on while what it shares stays at least
// half as tall as its first column's span.
void AddSpans(Drawing &d, std::vector<const chart::Column *> &spans)
{
    std::size_t first = 0;
    while (first < spans.size()) {
        int top = spans[first]->yMax, bottom = spans[first]->yMin;
        const int least = (bottom - top + 2) / 2;
        std::size_t end = first + 1;
        for (; end < spans.size(); ++end) {
            const int t = std::max(top, spans[end]->yMax), b = std::min(bottom, spans[end]->yMin);
            if (b - t + 1 < least)
                break;
            top = t;
            bottom = b;
        }
        d.boxes.push_back({spans[first]->x, top, int(end - first), bottom - top + 1, kAnswered});
        for (std::size_t k = first; k < end; ++k) {
            const chart::Column &c = *spans[k];
            if (c.yMax < top)
                d.boxes.push_back({c.x, c.yMax, 1, top - c.yMax, kAnswered});
            if (c.yMin > bottom)
                d.boxes.push_back({c.x, bottom + 1, 1, c.yMin - bottom, kAnswered});
        }
        first = end;
    }
    spans.clear();
}

} // namespace

const std::vector<Text> &frmDetails::FigureNames()
{
    static const std::vector<Text> names{
        u"Sent:",           u"Answered:",       u"Lost:",       u"Loss, 1 min:",
        u"Loss, 10 min:",   u"Loss, session:",  u"Minimum:",    u"Average:",
        u"Maximum:",        u"Mdev:",           u"Jitter:",     u"95th percentile:",
        u"Lost by status:", u"Longest outage:", u"Current run:"};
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
            &owner}),
      lblSpan(form, At(8, 145, 40, kRow), {u"&Span:", kBlack, std::nullopt}),
      cboSpan(form, At(52, 142, 120, 21), {u"1 min", u"10 min", u"1 h", u"Whole session"}),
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
    const std::vector<Text> &names = FigureNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int gridCells = kGridColumns * kGridRows;
        const bool wide = int(i) >= gridCells;
        const int column = wide ? 0 : int(i) % kGridColumns;
        const int row = wide ? kGridRows + (int(i) - gridCells) : int(i) / kGridColumns;
        const int left = 8 + column * (kNameWidth + kValueWidth + 4), top = 8 + row * kRow;
        const int valueWidth = wide ? kWidth - 16 - kNameWidth : kValueWidth;
        figures.emplace_back(new Figure{
            toolkit::Label(form, At(left, top, kNameWidth, kRow), {names[i], kBlack, std::nullopt}),
            toolkit::Label(form, At(left + kNameWidth, top, valueWidth, kRow),
                           {u"\u2013", kBlack, std::nullopt})});
    }
    cboSpan.SetListIndex(kFirstSpan);
    cboSpan.Click = [this] {
        Draw();
        if (notifications_.spanChosen)
            notifications_.spanChosen(cboSpan.ListIndex());
    };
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
    chart.SetAccessibleName(u"Round-trip times",
                            u"The answered echoes' times over the time they were sent; lost "
                            u"echoes are marked in red.");
    chart.PointerMoved = [this](int x, int y) { Pointed(x, y); };
    chart.KeyPressed = [this](toolkit::Key key) { Step(key); };
    chart.FocusChanged = [this](bool focused) {
        chartFocused_ = focused;
        Draw();
    };
    form.SetTabOrder({&lblSpan, &cboSpan, &chart, &chkNotify, &lblDownAfter, &cboDownAfter,
                      &lblUpAfter, &cboUpAfter, &lblOutages, &lstOutages});
    form.AddShortcut(toolkit::Key::Escape, [this] { form.Close(); });
}

void frmDetails::SetNotifications(Notifications hooks)
{
    notifications_ = std::move(hooks);
    ShowNotifications();
}

void frmDetails::SetSpan(int span)
{
    cboSpan.SetListIndex(std::clamp(span, 0, int(kSpansUs.size()) - 1));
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
    text += u"\t" + OutageLength(o.lengthUs) + u"\t" + Count(o.echoesLost) +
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
                 u", " + FormatDuration(o->lengthUs) + u", " + Count(o->echoes) +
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
            FormatMs(s.JitterMs()),
            FormatMs(s.Percentile95Ms()),
            byStatus.empty() ? Text(u"\u2013") : byStatus,
            outage,
            FormatRun(s.CurrentRun())};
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
        cursorEcho_.reset(); // a new session: the cursor's echo is gone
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
    const int span = cboSpan.ListIndex();
    request.spanUs = kSpansUs[std::size_t(std::clamp(span, 0, int(kSpansUs.size()) - 1))];
    request.width = chart.PixelWidth();
    request.height = chart.PixelHeight();
    request.timeLabelWidth = measured[0];
    request.msLabelWidth = measured[1];
    request.textHeight = measured[2];
    if (!record_.empty())
        request.utcOffsetMinutes =
            toolkit::LocalTimeAt(record_[record_.size() - 1].SentUtcUs() / 1000).offsetMinutes;
    const chart::View &v = layout_.Update(record_, pyramid_, request);

    Drawing d;
    d.background = kWhite;
    const int th = request.textHeight;
    // The grid and the round-trip labels, the axis's unit above them.
    // Boxes where they can be: a toolkit fills a box faster than it strokes a line.
    for (const chart::Tick &t : v.yTicks) {
        d.boxes.push_back({v.left, t.at, v.width, 1, kGrid});
        d.captions.push_back({v.left - 4, t.at - th / 2, t.label, kBlack, Drawing::Align::Right});
    }
    d.captions.push_back({2, 0, u"ms", kBlack, Drawing::Align::Left});
    // The axes, and the time labels under their ticks.
    d.lines.push_back({v.left - 1, v.top, v.left - 1, v.Bottom() + 1, kAxis});
    d.lines.push_back({v.left - 1, v.Bottom() + 1, v.left + v.width - 1, v.Bottom() + 1, kAxis});
    for (const chart::Tick &t : v.xTicks) {
        d.lines.push_back({t.at, v.Bottom() + 1, t.at, v.Bottom() + 4, kAxis});
        d.captions.push_back({t.at, v.Bottom() + 5, t.label, kBlack, Drawing::Align::Centre});
    }
    if (v.columns.empty())
        d.captions.push_back({v.left + v.width / 2, v.top + v.height / 2 - th / 2, u"No echoes yet",
                              kAxis, Drawing::Align::Centre});
    // Losses: a red mark at the plot's top, and where a column holds nothing but losses (an
    // outage) a pale band down the plot, neighbouring columns in one box. Answered times: each
    // column's span, joined by a line to the last answered column's where the two spans do not
    // already meet; a column of losses only breaks the line.
    auto lossBox = [](std::vector<Drawing::Box> &boxes, const chart::Column &c, int top, int height,
                      Rgb colour) {
        if (!boxes.empty() && boxes.back().left + boxes.back().width == c.x)
            ++boxes.back().width;
        else
            boxes.push_back({c.x, top, 1, height, colour});
    };
    std::vector<Drawing::Box> bands, marks;   // the marks over the bands, whichever began first
    std::vector<const chart::Column *> spans; // neighbouring answered columns not yet drawn
    const chart::Column *previous = nullptr;
    for (const chart::Column &c : v.columns) {
        if (c.summary.lost && !c.summary.answered)
            lossBox(bands, c, v.top, v.height, kLostBand);
        if (c.summary.lost)
            lossBox(marks, c, v.top, 7, kLost);
        if (!c.summary.answered) {
            previous = nullptr;
            continue;
        }
        const bool adjacent = previous && previous->x + 1 == c.x;
        if (!adjacent)
            AddSpans(d, spans);
        const bool meet = adjacent && previous->yLast >= c.yMax && previous->yLast <= c.yMin &&
                          c.yFirst >= previous->yMax && c.yFirst <= previous->yMin;
        // A pause leaves a gap: the times on either side are not joined.
        if (previous && !meet && !PausedBetween(record_, previous->end, c.first))
            d.lines.push_back({previous->x, previous->yLast, c.x, c.yFirst, kAnswered});
        spans.push_back(&c);
        previous = &c;
    }
    AddSpans(d, spans);
    d.boxes.insert(d.boxes.end(), bands.begin(), bands.end());
    d.boxes.insert(d.boxes.end(), marks.begin(), marks.end());
    // The keyboard's cursor, and a frame while the chart has the focus.
    const std::optional<std::size_t> cursor = CursorColumn();
    if (cursor) {
        const int x = v.columns[*cursor].x;
        d.lines.push_back({x, v.top, x, v.Bottom(), kBlack});
    }
    if (chartFocused_) {
        const int right = request.width - 1, bottom = request.height - 1;
        d.lines.push_back({0, 0, right, 0, kAxis});
        d.lines.push_back({right, 0, right, bottom, kAxis});
        d.lines.push_back({right, bottom, 0, bottom, kAxis});
        d.lines.push_back({0, bottom, 0, 0, kAxis});
    }
    // A picture the same as the one shown is not painted again: at a million echoes, most ticks
    // move no pixel.
    if (!(d == chart.Shown()))
        chart.SetDrawing(std::move(d));
    // The readout follows the pointer, else the cursor.
    Text readout = kReadoutHint;
    if (pointerX_ >= 0)
        readout = ReadoutAt(pointerX_, pointerY_);
    else if (cursor)
        readout = ReadoutAt(v.columns[*cursor].x, v.top);
    if (lblReadout.Caption() != readout)
        lblReadout.SetCaption(readout);
}

std::optional<std::size_t> frmDetails::CursorColumn() const
{
    if (!cursorEcho_ || layout_.Current().columns.empty())
        return std::nullopt;
    // The first column that ends after the echo; an echo out of view takes the nearest.
    const auto &columns = layout_.Current().columns;
    const auto at =
        std::partition_point(columns.begin(), columns.end(),
                             [&](const chart::Column &c) { return c.end <= *cursorEcho_; });
    return std::size_t(std::min(at, columns.end() - 1) - columns.begin());
}

void frmDetails::Step(toolkit::Key key)
{
    const std::vector<chart::Column> &columns = layout_.Current().columns;
    const std::size_t count = columns.size();
    if (count == 0)
        return;
    const std::optional<std::size_t> now = CursorColumn();
    std::size_t next = count - 1; // a first arrow starts at the newest
    if (key == toolkit::Key::Home)
        next = 0;
    else if (key == toolkit::Key::End)
        next = count - 1;
    else if (now && key == toolkit::Key::Left)
        next = *now > 0 ? *now - 1 : 0;
    else if (now && key == toolkit::Key::Right)
        next = std::min(*now + 1, count - 1);
    cursorEcho_ = columns[next].first;
    // The latest of the two is told: the pointer's readout gives way until it moves again.
    pointerX_ = pointerY_ = -1;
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
