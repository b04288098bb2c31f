#include "ui/frmPing.h"

#include "net/mdlPing.h"
#include "net/mdlResolution.h"
#include "net/numeric.h"
#include "session/SessionSave.h"
#include "session/SessionStats.h"
#include "ui/Module1.h"

#include "platform/files/savefile.h"
#include "platform/toolkit/listtext.h"
#include "platform/toolkit/notify.h"
#include "platform/toolkit/savedialog.h"
#include "platform/win32/icmp_permission.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/user32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

using qp::Text;

constexpr toolkit::Rgb kNavy{13, 3, 97};
constexpr toolkit::Rgb kCyan{0, 255, 255};
constexpr toolkit::Rgb kWhite{255, 255, 255};
constexpr char16_t kPing[] = u"&Ping";
constexpr char16_t kStop[] = u"&Stop";
constexpr char16_t kSaveAs[] = u"Sa&ve As\u2026";
constexpr char16_t kNoResults[] = u"Results : 0% Success && 0% Loss.";

// A counter one up; at 2^31 - 1 (after fifty years of ticks) it fails and keeps its value.
std::int32_t OneMore(std::int32_t counter)
{
    return numeric::To32(static_cast<long long>(counter) + 1);
}

// One numbered step of the tick: a step that fails is passed over and the tick goes on.
template <class F> void Step(F &&step)
{
    try {
        step();
    } catch (const std::exception &) {
    }
}

// A percentage as the label shows it: the double product truncated toward zero.
Text Percent(std::int32_t part, std::int32_t whole)
{
    // Each step stored as a double: the 32-bit Windows build computes on the x87 unit, whose
    // wider registers would otherwise make 29 of 50 read 58.
    volatile double ratio = double(part) / double(whole);
    volatile double stored = ratio * 100.0;
    const double product = stored;
    if (!std::isfinite(product))
        throw numeric::Error(numeric::Failure::Overflow);
    return Text::Number(static_cast<long long>(std::trunc(product)));
}

// The late answers the ICMP layer has for the echoes `asked` names; on the thread that sends.
Session::LateFound FindLate(const std::vector<std::uint64_t> &asked)
{
    Session::LateFound found;
    for (const std::uint64_t number : asked)
        if (const std::optional<std::int64_t> us = mdlPing::LateAnswerUs(number))
            found.emplace_back(number, *us);
    return found;
}

} // namespace

frmPing::frmPing()
    : form({u"Ping - Quintarel",
            6645,
            5205,
            kNavy,
            u":/quintarel-ping/icon.ico",
            {u":/quintarel-ping/icon-48.png", u":/quintarel-ping/icon-256.png"}}),
      Label1(form, {240, 930, 1725, 255},
             {u"&IP Addresse to ping :", kCyan, kNavy, /*centred*/ true, /*flatBorder*/ true}),
      Text1(form, {2100, 900, 2775, 315}, {kDefaultHost, kCyan, kNavy}),
      Command1(form, {5040, 870, 1395, 345}, kPing),
      List1(form, {180, 1380, 6255, 3375}, {kCyan, kNavy, /*visible*/ false}),
      lblPerformance(form, {300, 4920, 2835, 255}, {kNoResults, kWhite, std::nullopt}),
      lblAverage(form, {4740, 4890, 1755, 285}, {u"Average Time : 0ms", kWhite, std::nullopt}),
      Image1(form, {180, 60, 5250, 750}, kBanner), Timer1(form, 750)
{
    // Every message box of the program, the network modules' too, carries this title.
    toolkit::SetApplicationTitle(Module1::kApplicationTitle);
    form.SetTabOrder({&Label1, &Text1, &Command1, &List1, &lblPerformance, &lblAverage});
    form.SetDefaultButton(Command1);
    form.Load = [this] { Form_Load(); };
    // The Details window's place is remembered when it closes, or when the program does.
    form.Closing = [this] { RememberDetailsPlace(); };
    Text1.Change = [this] { Text1_Change(); };
    Text1.GotFocus = [this] { Text1_GotFocus(); };
    Command1.Click = [this] { Command1_Click(); };
    Timer1.Tick = [this] { Timer1_Timer(); };
    Image1.DblClick = [this] { Image1_DblClick(); };
    List1.SetAccessibleName(u"Replies");
    // A long IPv6 address must not push the time and the words out of their columns.
    List1.SetKeepColumns(true);
    Image1.SetAccessibleName(u"Quintarel Ping", u"Double-click opens the maker's home page");
    // The banner is a link: it says so under the mouse, and to a screen reader.
    Image1.SetToolTip(u"Double-click to open the maker's home page");
    Image1.SetPointer(toolkit::Pointer::PointingHand);
    Image1.SetAccessibleAction(u"open the home page");
    // Copied results end with the summary as it reads on screen.
    List1.SetCopyFooter([this] {
        return std::vector<Text>{lblPerformance.ShownText(), lblAverage.ShownText()};
    });
    // The session's figures and chart, from the list's menu or the key.
    List1.AddMenuItem(
        kDetailsItem, [this] { ShowDetails(); }, {}, kDetailsKey);
    form.AddShortcut(kDetailsKey, [this] { ShowDetails(); });
    List1.AddMenuItem(
        kSaveAs, [this] { mnuSaveAs_Click(); }, {}, kSaveAsKey);
    form.AddShortcut(kSaveAsKey, [this] { mnuSaveAs_Click(); });
    // Notifications of the host going down or coming back, off until the user turns them on.
    List1.AddMenuItem(
        kNotifyItem, [this] { SetNotify(!Prefs.notify); }, [this] { return Prefs.notify; });
    // The one status that the user can mend: its hint is asked only when the line is looked
    // at, as finding it out opens sockets.
    List1.SetLineNote([](const Text &line) {
        const Text failure = u"\t" + mdlPing::EchoStatusText(win32::IP_GENERAL_FAILURE);
        if (!line.View().ends_with(failure.View()))
            return Text();
        return Text::FromUtf8(win32::IcmpPermissionHint());
    });
}

frmPing::~frmPing()
{
    // An echo still in flight is waited for (its time-out at most) and kept: its row reaches
    // the log; the window, closing, shows it no more.
    if (Echoer) {
        Closing = true;
        Echoer->Finish();
        Echoer.reset();
    }
    Current.Close(Asked.Designed() ? FindLate(Current.LateAsked()) : Session::LateFound{});
    // The notification area's icon goes with the window.
    if (Prefs.notify)
        toolkit::SetNotifyOn(form, false, {});
}

void frmPing::UseProbe(const Probe &probe)
{
    Asked = probe;
    Record.SetProbe(probe);
    Timer1.SetInterval(probe.intervalMs);
}

void frmPing::UseSettings(const Settings &settings)
{
    const bool wasOn = Prefs.notify;
    Prefs = settings;
    Prefs.downAfter = HostWatch::Clamp(Prefs.downAfter);
    Prefs.upAfter = HostWatch::Clamp(Prefs.upAfter);
    Watch.SetThresholds({Prefs.downAfter, Prefs.upAfter});
    if (Prefs.notify != wasOn)
        toolkit::SetNotifyOn(form, Prefs.notify, StateTip());
}

void frmPing::SetNotify(bool on)
{
    if (on == Prefs.notify)
        return;
    Prefs.notify = on;
    toolkit::SetNotifyOn(form, on, StateTip());
    if (Details && Details->IsOpen())
        Details->Refresh();
    SaveSettings();
}

void frmPing::SetThresholds(int downAfter, int upAfter)
{
    Prefs.downAfter = HostWatch::Clamp(downAfter);
    Prefs.upAfter = HostWatch::Clamp(upAfter);
    Watch.SetThresholds({Prefs.downAfter, Prefs.upAfter});
    SaveSettings();
}

void frmPing::RememberDetailsPlace()
{
    if (!Details || !Details->IsOpen())
        return;
    const toolkit::Form::Place p = Details->form.Placement();
    Settings::Place place{p.left, p.top, p.width, p.height};
    place.width = std::clamp(place.width, Settings::kMinPlaceSize, Settings::kMaxPlace);
    place.height = std::clamp(place.height, Settings::kMinPlaceSize, Settings::kMaxPlace);
    if (Prefs.detailsPlace == place)
        return;
    Prefs.detailsPlace = place;
    SaveSettings();
}

void frmPing::SaveSettings()
{
    std::string reason;
    if (Prefs.Save(reason) || SettingsFailureTold)
        return;
    SettingsFailureTold = true;
    if (!toolkit::kTellsInABox)
        std::fprintf(stderr, "quintarel-ping: the settings could not be saved: %s\n",
                     reason.c_str());
    // A desktop launcher hides standard error: the box is what the user sees.
    toolkit::MsgBox(qp::Text::FromUtf8(Settings::SaveFailureMessage(reason)),
                    toolkit::vbExclamation);
}

int frmPing::LocalOffset(std::int64_t utcMs)
{
    return toolkit::LocalTimeAt(utcMs).offsetMinutes;
}

qp::Text frmPing::StateTip() const
{
    if (Record.Host().empty())
        return toolkit::kNotifyApplication;
    return Current.StateLine();
}

void frmPing::Tell(const Session::Outcome &outcome)
{
    if (Prefs.notify) {
        if (outcome.stateChanged)
            toolkit::SetNotifyTip(form, StateTip());
        if (outcome.notice)
            toolkit::Notify(
                form, outcome.notice->down ? toolkit::NoticeKind::Down : toolkit::NoticeKind::Up,
                outcome.notice->summary, outcome.notice->body);
    }
    // A failed write is told once a file, in a box (and on a console too, where there is one);
    // the session goes on.
    if (outcome.failure && LogFailuresTold.First(outcome.failure->path)) {
        if (!toolkit::kTellsInABox)
            std::fprintf(stderr, "quintarel-ping: %s\n", outcome.failure->message.c_str());
        toolkit::MsgBox(Text::FromUtf8(outcome.failure->message), toolkit::vbExclamation);
    }
}

void frmPing::EndWatch()
{
    HeldSince.reset();
    // On the window's own tick the answers to the last echoes are asked here; off it, the echo
    // in flight asks them when it ends.
    const Session::LateFound found =
        Asked.Designed() || InFlight == 0 ? FindLate(Current.LateAsked()) : Session::LateFound{};
    Tell(Current.Stop(found, InFlight > 0));
    if (Prefs.notify)
        toolkit::SetNotifyTip(form, StateTip());
}

std::array<std::int32_t, 3> frmPing::TabStopsFor(float width)
{
    double w = width; // the single-precision width, worked on in double
    return {0, numeric::To32(numeric::RoundHalfEven(w / 50)),
            numeric::To32(numeric::RoundHalfEven((w / 50) * 2 - 50))};
}

void frmPing::Form_Load()
{
    SetTabs();
}

void frmPing::SetTabs()
{
    std::array<std::int32_t, 3> stops{};
    stops[0] = 0;
    stops[1] = TabStopsFor(List1.Width())[1];
    stops[2] = TabStopsFor(List1.Width())[2];
    win32::SendMessageA(List1.hWnd(), win32::LB_SETTABSTOPS, 0, 0);
    win32::SendMessageA(List1.hWnd(), win32::LB_SETTABSTOPS, 3,
                        reinterpret_cast<win32::LPARAM>(stops.data()));
    List1.Refresh();
}

void frmPing::Text1_Change()
{
    if (Timer1.Enabled())
        EndWatch();
    List1.SetVisible(false);
    lblPerformance.SetCaption(kNoResults);
    Timer1.SetEnabled(false);
    Command1.SetCaption(kPing);
}

void frmPing::Text1_GotFocus()
{
    Text1.SetSelStart(0);
    Text1.SetSelLength(int(Text1.Text().size()));
}

void frmPing::Command1_Click()
{
    if (Command1.Caption() == kPing) {
        Text address;
        {
            // The lookup holds the window (some ten seconds when no name server answers): the
            // wait cursor says so, and what is typed meanwhile arrives once it is done.
            toolkit::WaitCursor waiting;
            address = mdlResolution::ResolveHostAddress(Text1.Text());
        }
        List1.SetVisible(true);
        TargetAddress = address;
        Timer1.SetEnabled(true);
        ++Generation; // an echo still in flight belongs to the session before
        HeldSince.reset();
        SentThisSession = 0;
        mdlPing::PingCount = 0;
        mdlPing::SuccessCount = 0;
        mdlPing::LossCount = 0;
        ReplyTimes.clear(); // no time of an earlier session enters this one's averages
        Current.Start(Text1.Text(), address, {Prefs.downAfter, Prefs.upAfter});
        if (Prefs.notify)
            toolkit::SetNotifyTip(form, StateTip());
        lblPerformance.SetCaption(kNoResults);
        Command1.SetCaption(kStop);
        List1.Clear();
        if (Details && Details->IsOpen())
            Details->Refresh(); // a new chart for the new session
    } else {
        StopPinging();
    }
}

void frmPing::StopPinging()
{
    Timer1.SetEnabled(false);
    Command1.SetCaption(kPing);
    EndWatch();
}

Session::Rhythm frmPing::Rhythm() const
{
    return {std::int64_t{Timer1.Interval()} * 1000, std::int64_t{Asked.timeoutMs} * 1000};
}

void frmPing::Timer1_Timer()
{
    if (!Asked.Designed()) {
        ProbeTick();
        return;
    }
    using namespace mdlPing;
    EchoDone done;
    Step([&] { toolkit::DoEvents(); });
    Step([&] {
        done.echo.sent = Current.Now();
        done.sentAt = done.echo.sent.utcUs / 1000;
        const std::vector<std::uint64_t> asked = Current.LateAsked();
        try {
            SendEchoFine(TargetAddress, done.reply, done.echo.fineUs);
        } catch (const numeric::Error &) {
            // A failure with the record untouched is an address that did not convert: no
            // echo went out, and the line says why instead of reporting a success.
            if (done.reply.Status == win32::IP_SUCCESS)
                done.reply.Status = win32::IP_BAD_DESTINATION;
            throw;
        }
        // This echo read the socket: an answer to an earlier one may have come meanwhile.
        done.echo.number = LastEchoNumber();
        done.echo.late = FindLate(asked);
    });
    WriteEcho(done);
}

void frmPing::WriteEcho(EchoDone &done)
{
    using namespace mdlPing;
    const EchoReply &reply = done.reply;
    std::optional<std::int16_t> average;
    Step([&] {
        List1.AddItem(Text(u"Reply from ") + TargetAddress + u'\t' +
                          Text::Number(reply.RoundTripTime) + u" ms" + u'\t' +
                          EchoStatusText(reply.Status),
                      done.sentAt);
    });
    Step([&] { win32::SendMessageA(List1.hWnd(), win32::WM_VSCROLL, win32::SB_BOTTOM, 0); });
    Step([&] { PingCount = OneMore(PingCount); });
    Step([&] {
        if (reply.Status == win32::IP_SUCCESS)
            SuccessCount = OneMore(SuccessCount);
        else
            LossCount = OneMore(LossCount);
    });
    // Only an answer has a round-trip time, 0 ms included; a lost echo leaves the average as
    // it stands. The total is kept for the whole session, so a full list costs no more.
    if (reply.Status == win32::IP_SUCCESS)
        Step([&] { ReplyTimes.Add(reply.RoundTripTime); });
    Step([&] {
        const std::optional<double> mean = ReplyTimes.Mean();
        average = mean ? numeric::To16(numeric::RoundHalfEven(*mean)) : std::int16_t{0};
    });
    Step([&] {
        lblPerformance.SetCaption(Text(u"Results : ") + Percent(SuccessCount, PingCount) +
                                  u"% Success && " + Percent(LossCount, PingCount) + u"% Loss.");
    });
    Step([&] {
        if (average) // an average past 16 bits is not shown as a false figure
            lblAverage.SetCaption(Text(u"Average Time : ") + Text::Number(*average) + u"ms");
    });
    // Handed to the session after everything the window shows, with the finer time where the
    // layer measured one (the line and the average keep the milliseconds): its record, its
    // pauses, its watch over the host and its log.
    Step([&] {
        done.echo.status = reply.Status;
        done.echo.roundTripMs = reply.RoundTripTime;
        Tell(Current.Take(done.echo, Rhythm()));
    });
    // The Details window follows each echo while it is open; it takes no focus.
    if (Details && Details->IsOpen())
        Step([&] { Details->Refresh(); });
}

void frmPing::ProbeTick()
{
    if (Asked.count && SentThisSession >= *Asked.count)
        return;
    const std::int64_t now = Current.Now().steadyUs;
    // At most one echo in flight: the next goes as soon as it ends, and none is lost meanwhile.
    if (InFlight > 0) {
        if (!HeldSince)
            HeldSince = now;
        return;
    }
    SendProbeEcho(now, false);
}

void frmPing::SendProbeEcho(std::int64_t scheduledSteadyUs, bool heldBack)
{
    if (!Echoer)
        Echoer = std::make_unique<toolkit::Worker>(form);
    auto done = std::make_shared<EchoDone>();
    done->echo.sent = Current.Now();
    done->sentAt = done->echo.sent.utcUs / 1000;
    done->echo.scheduledSteadyUs = scheduledSteadyUs;
    done->echo.heldBack = heldBack;
    ++InFlight;
    ++SentThisSession;
    const std::uint32_t generation = Generation;
    Echoer->Post(
        [done, address = TargetAddress, probe = Asked, asked = Current.LateAsked()] {
            using namespace mdlPing;
            try {
                SendProbe(address, probe, done->reply, done->echo.fineUs);
            } catch (const numeric::Error &) {
                if (done->reply.Status == win32::IP_SUCCESS)
                    done->reply.Status = win32::IP_BAD_DESTINATION;
            } catch (const std::exception &) {
            }
            done->echo.number = LastEchoNumber();
            done->echo.late = FindLate(asked);
        },
        [this, done, generation] { ProbeEchoDone(*done, generation); });
}

void frmPing::ProbeEchoDone(EchoDone &done, std::uint32_t generation)
{
    --InFlight;
    if (Closing) {
        // The window is going: only the session keeps it, for the log.
        if (generation == Generation) {
            done.echo.status = done.reply.Status;
            done.echo.roundTripMs = done.reply.RoundTripTime;
            Current.Take(done.echo, Rhythm());
        }
        return;
    }
    // An echo of the session before a new Ping: its line is no part of this one.
    if (generation == Generation) {
        WriteEcho(done);
        if (Asked.count && SentThisSession >= *Asked.count && Timer1.Enabled())
            StopPinging();
    }
    if (HeldSince && Timer1.Enabled()) {
        const std::int64_t scheduled = *HeldSince;
        HeldSince.reset();
        SendProbeEcho(scheduled, true);
    }
}

void frmPing::ShowDetails()
{
    if (!Details) {
        Details = std::make_unique<frmDetails>(
            form, Record, [this] { return Record.Host().empty() ? Text1.Text() : Record.Host(); });
        if (const std::optional<int> span = TimeText::SpanIndex(Prefs.span))
            Details->SetSpan(*span);
        frmDetails::Notifications hooks;
        hooks.on = [this] { return Prefs.notify; };
        hooks.setOn = [this](bool on) { SetNotify(on); };
        hooks.thresholds = [this] { return Watch.GetThresholds(); };
        hooks.setThresholds = [this](int down, int up) { SetThresholds(down, up); };
        hooks.outages = [this]() -> const std::vector<HostWatch::Outage> & {
            return Watch.Outages();
        };
        hooks.spanChosen = [this](int span) {
            if (span < 0 || span >= int(TimeText::kSpanNames.size()) ||
                Prefs.span == TimeText::kSpanNames[std::size_t(span)])
                return;
            Prefs.span = std::string(TimeText::kSpanNames[std::size_t(span)]);
            SaveSettings();
        };
        Details->SetNotifications(std::move(hooks));
        // Where it was left, when a screen still shows that; else beside this window.
        bool placed = false;
        if (const std::optional<Settings::Place> &p = Prefs.detailsPlace) {
            const toolkit::Form::Place area = form.WorkArea();
            Details->form.Resize(std::min(p->width, area.width), std::min(p->height, area.height));
            Details->form.MoveTo(p->left, p->top);
            const toolkit::Form::Place at = Details->form.Placement();
            placed = at.left == p->left && at.top == p->top;
        }
        if (!placed)
            Details->PlaceBeside(form);
        Details->form.Closing = [this] { RememberDetailsPlace(); };
    }
    Details->Open();
}

void frmPing::mnuSaveAs_Click()
{
    using namespace SessionSave;
    toolkit::SaveRequest request{u"Save As",
                                 OfferedName(Record.Host()),
                                 {{u"CSV (comma-separated values)", u"csv"}, {u"Text", u"txt"}},
                                 kCsvType,
                                 SaveFolder};
    const SessionCsv::OffsetAt offsetAt = Current.OffsetAt();
    // Until the session is saved or the user cancels: after a failure the dialog comes again,
    // where it was, with the name and type that failed.
    for (;;) {
        const std::optional<toolkit::SaveAnswer> answer = toolkit::AskSavePath(form, request);
        if (!answer)
            return;
        // What the window holds now, ticks during the dialog included; nothing of it changes.
        const Choice choice = Chosen(answer->path, answer->type);
        SaveFolder = FolderOf(choice.path);
        std::string bytes;
        if (choice.kind == Kind::Csv) {
            bytes = Csv(Record, offsetAt);
        } else {
            SessionStats stats;
            stats.Update(Record, Record.Now().steadyUs);
            bytes = Report(List1.CopyText(/*all*/ true, /*withTimes*/ false), Record, stats,
                           offsetAt, win32::kPingSummary, win32::kTextLineEnd);
        }
        qp::Text reason;
        if (win32::SaveWholeFile(choice.path, bytes, reason))
            return;
        toolkit::MsgBox(FailureMessage(choice.path, reason), toolkit::vbExclamation);
        request.folder = SaveFolder;
        request.fileName = NameOf(choice.path);
        request.type = choice.kind == Kind::Text ? kTextType : kCsvType;
    }
}

void frmPing::Image1_DblClick()
{
    Module1::ShellOpenDocument(u"Open", HomePageAddress, std::nullopt, std::nullopt, 1);
}
