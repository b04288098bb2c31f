#pragma once
// The program's one window: the host box, the Ping/Stop button, the reply list and the two
// summary labels, and the session that the timer drives (every 750 ms unless a probe asks
// another interval).
#include "net/Probe.h"
#include "net/mdlPing.h"
#include "platform/toolkit/toolkit.h"
#include "session/HostWatch.h"
#include "session/Session.h"
#include "session/SessionLog.h"
#include "session/SessionRecord.h"
#include "session/Settings.h"
#include "session/TimeList.h"
#include "ui/frmDetails.h"
#include "ui/homepage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class frmPing
{
public:
    frmPing();
    ~frmPing();

    toolkit::Form &Form() { return form; }

    // The default host name in the host box.
    static constexpr char16_t kDefaultHost[] = u"localhost";
    // The banner picture, which the program reads ahead while the window is built.
    static constexpr char16_t kBanner[] = u":/quintarel-ping/banner.jpg";
    // The maker's home page, opened by a double-click on the banner.
    static constexpr char16_t HomePageAddress[] = QP_HOME_PAGE_ADDRESS;

    // Tab stops 0 to 2 of the reply list, in dialog units, for a list `width` twips wide.
    static std::array<std::int32_t, 3> TabStopsFor(float width);

    // Window-level state.
    qp::Text TargetAddress;
    TimeList ReplyTimes;
    // Minutes east of UTC that the local clock reads at `utcMs`: the session's offset callback.
    static int LocalOffset(std::int64_t utcMs);
    // The session the window holds, handed each echo; the window shows none of its record.
    Session Current{LocalOffset};
    // Its parts, by the names the Details window, Save As and the start read them by.
    SessionRecord &Record = Current.Record;
    SessionLog &Log = Current.Log;
    HostWatch &Watch = Current.Watch;
    // The log files whose failure the window has told: each once, whichever session wrote it.
    ToldOnce LogFailuresTold;
    // What the program remembers between runs; the defaults until UseSettings.
    Settings Prefs;

    // The caption of the check item that turns notifications on and off.
    static constexpr char16_t kNotifyItem[] = u"&Notify when the host goes down or comes back";

    // What each echo asks (the command line's options over the settings' [ping]); the default
    // probe keeps the window's own tick.
    // Any other probe sends each echo from a worker thread, at the probe's interval.
    void UseProbe(const Probe &probe);
    const Probe &AskedProbe() const { return Asked; }

    // The settings read at start: notifications and their thresholds as they were left.
    void UseSettings(const Settings &settings);
    // Notifications on or off, remembered for the next run.
    void SetNotify(bool on);
    bool NotifyOn() const { return Prefs.notify; }
    // The thresholds from the next echo on (each clamped to 1..99), remembered.
    void SetThresholds(int downAfter, int upAfter);
    // The settings written whole; the first failure of a run is told in a box (and on standard
    // error on Linux), the later ones not again.
    void SaveSettings();
    // The open Details window's place, remembered when it changed.
    void RememberDetailsPlace();

    // The controls, declared after the form that owns their widgets.
    toolkit::Form form;
    toolkit::Label Label1;
    toolkit::TextBox Text1;
    toolkit::CommandButton Command1;
    toolkit::ListBox List1;
    toolkit::Label lblPerformance;
    toolkit::Label lblAverage;
    toolkit::Image Image1;
    toolkit::Timer Timer1;
    // The Details window, made when first asked for; it goes before the form that owns it.
    std::unique_ptr<frmDetails> Details;
    // The thread a probe's echoes wait on, made at the first of them; it goes first.
    std::unique_ptr<toolkit::Worker> Echoer;

    // The key that opens the Details window from the main window.
    static constexpr toolkit::Key kDetailsKey = toolkit::Key::F2;
    static constexpr char16_t kDetailsItem[] = u"&Details\u2026";
    // The key that saves the session as Save As in the list's menu does.
    static constexpr toolkit::Key kSaveAsKey = toolkit::Key::CtrlS;

    void Form_Load();
    void SetTabs();
    void Text1_Change();
    void Text1_GotFocus();
    void Command1_Click();
    void Timer1_Timer();
    void Image1_DblClick();
    // Save As in the list's menu: the session to a file of the user's choosing.
    void mnuSaveAs_Click();
    // Opens the Details window, or brings the open one to the front.
    void ShowDetails();

    // Echoes sent off the window's thread and not yet written: at most one.
    int EchoesInFlight() const { return InFlight; }

private:
    // One echo as the window writes it: what the ICMP layer gave, and the session's view.
    struct EchoDone {
        mdlPing::EchoReply reply{};
        Session::Echo echo;
        std::int64_t sentAt = -1; // the local time of the echo, kept with its line
    };
    // The steps after the echo, the same on both ways an echo waits: its line, the counters,
    // the labels, the session and the Details window.
    void WriteEcho(EchoDone &done);
    Session::Rhythm Rhythm() const;
    // The tick of a probe that is not the window's own: an echo goes to the worker, or waits
    // for the one in flight.
    void ProbeTick();
    void SendProbeEcho(std::int64_t scheduledSteadyUs, bool heldBack);
    void ProbeEchoDone(EchoDone &done, std::uint32_t generation);
    // As the Stop button does.
    void StopPinging();

    Probe Asked;
    // One up on each Ping: an echo of an earlier session that ends later is dropped.
    std::uint32_t Generation = 0;
    int InFlight = 0;
    // The tick that came while an echo was in flight, on the monotonic clock: its echo goes as
    // soon as that one ends.
    std::optional<std::int64_t> HeldSince;
    std::int64_t SentThisSession = 0;
    bool Closing = false;
    bool SettingsFailureTold = false;
    // The folder Save As last wrote to, or tried to; empty: none yet this run.
    qp::Text SaveFolder;

    // What the echo just taken did: a change of the host told when notifications are on, a log
    // that failed told in a box, once a file.
    void Tell(const Session::Outcome &outcome);
    void EndWatch();
    // The notification area's line: the host and its state.
    qp::Text StateTip() const;
};
