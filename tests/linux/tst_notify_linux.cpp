// Notifications over the real session bus, and a real pause. On an X server and a private
// session bus that this test starts for itself, a stand-in of the freedesktop notification
// service receives what the window tells, word for word, with the program's icon; without the
// service the window's attention hint is set instead. Then the real program, pinging
// 127.0.0.1 with notifications on at a threshold of one lost echo, is stopped (SIGSTOP) for
// ten seconds and continued: its log shows no lost echo and one gap, and the stand-in hears
// of no outage; the same program pinging 0.0.0.0 (which sends nothing) is heard of at once.
// The real program pinging makes no thread after its window has filled, even across a pause.
// Last, the real program notes on standard error what it could not take from its settings.
#include "platform/toolkit/listtext.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "session/HostWatch.h"
#include "tests/support/child_linux.h"
#include "tests/support/drive.h"
#include "tests/support/fakes.h"
#include "tests/support/window.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using child::Child;
// The servers and the program are ended at once: none of them reads its input.
constexpr child::Ending kAtOnce{0ms, 2s};

Child xServer(kAtOnce), sessionBus(kAtOnce);
std::string missing; // why the display or the bus could not be had

// An X server and a session bus of this test's own, named in the environment before Qt starts.
std::string StartDisplayAndBus()
{
    std::string failed;
    const std::optional<std::string> display = child::StartXvfb(xServer, "800x600x24", failed);
    if (!display)
        return failed;
    ::setenv("DISPLAY", (':' + *display).c_str(), 1);
    failed = sessionBus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 3);
    if (!failed.empty())
        return failed;
    const std::optional<std::string> address = sessionBus.ReadLine(20s);
    if (!address || address->empty())
        return "the session bus did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    return {};
}

// The freedesktop notification service as far as the program uses it: each Notify kept.
class StandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString application, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    std::vector<Call> calls;

public Q_SLOTS:
    uint Notify(const QString &application, uint replaces, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces);
        calls.push_back({application, icon, summary, body, actions, hints, timeout});
        return uint(calls.size());
    }
};

constexpr char kServiceName[] = "org.freedesktop.Notifications";
constexpr char kStandInConnection[] = "stand-in";

// The stand-in on the private bus, on a connection of its own, for as long as it lives.
class OnTheBus
{
public:
    explicit OnTheBus(StandIn &service)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kStandInConnection))
    {
        ok = bus_.isConnected() &&
             bus_.registerObject("/org/freedesktop/Notifications", &service,
                                 QDBusConnection::ExportAllSlots) &&
             bus_.registerService(kServiceName);
    }
    ~OnTheBus()
    {
        bus_.unregisterService(kServiceName);
        bus_.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus(kStandInConnection);
    }
    bool ok = false;

private:
    QDBusConnection bus_;
};

bool AlertSet(frmPing &f)
{
    QWindow *window = Widget(f.Form())->windowHandle();
    return window && window->handle() && window->handle()->isAlertState();
}

struct LogRow {
    double epoch;
    long number;
    int status;
};

std::vector<LogRow> LogRows(const std::string &path)
{
    std::ifstream in(path);
    std::vector<LogRow> rows;
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (fields.size() >= 7)
            rows.push_back({std::stod(fields[1]), std::stol(fields[2]), std::stoi(fields[6])});
    }
    return rows;
}

// Events processed for `ms`, so the stand-in hears what comes.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(20);
}

} // namespace

class tst_NotifyLinux : public QObject, protected fakes::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        SetUpWindow();
        // The real notification service, not the fixture's recorder.
        recorder_ = toolkit::InstallNotifyService(nullptr);
    }
    void cleanup()
    {
        toolkit::InstallNotifyService(recorder_);
        TearDownWindow();
    }

    // The stand-in receives the change word for word, with the program's icon and name; the
    // window's attention hint stays as it was.
    void standInReceivesTheNotice()
    {
        if (!missing.empty())
            QP_SKIP_OR_FAIL(QString::fromStdString(missing));
        StandIn service;
        OnTheBus standIn(service);
        QVERIFY(standIn.ok);
        frmPing &f = Shown();
        f.SetThresholds(1, 1);
        f.SetNotify(true);
        drive::Click(f.Command1);
        Tick(fakes::Reply(11010, 0));
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), std::size_t{1}, 10000);
        const StandIn::Call &c = service.calls[0];
        HostWatch::Change change;
        change.down = true;
        change.atUtcUs = change.sinceUtcUs = f.Record[0].SentUtcUs();
        change.lostInARow = 1;
        const HostNotice notice = NoticeFor(change, u"localhost", u"10.1.2.3", [](std::int64_t ms) {
            return toolkit::LocalTimeAt(ms).offsetMinutes;
        });
        QCOMPARE(c.summary, QStringLiteral("localhost is down"));
        QCOMPARE(c.body, toolkit::ToQt(notice.body));
        QVERIFY(c.body.startsWith(QStringLiteral("localhost (10.1.2.3) is down since ")));
        QVERIFY(c.body.endsWith(QStringLiteral(", after 1 lost echo.")));
        QCOMPARE(c.icon, QStringLiteral("quintarel-ping"));
        QCOMPARE(c.application, QStringLiteral("Quintarel Ping"));
        QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("quintarel-ping"));
        QCOMPARE(c.timeout, -1);
        // Back up: told once more, and nothing else.
        Tick(fakes::Reply(0, 3));
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), std::size_t{2}, 10000);
        QCOMPARE(service.calls[1].summary, QStringLiteral("localhost is up again"));
        Pump(200);
        QCOMPARE(service.calls.size(), std::size_t{2});
        QVERIFY(!AlertSet(f));
        QVERIFY(boxes.boxes.empty());
    }

    // No service owns the name: the window, not the active one, asks for attention instead,
    // and no box is shown.
    void withoutTheServiceTheAttentionHint()
    {
        if (!missing.empty())
            QP_SKIP_OR_FAIL(QString::fromStdString(missing));
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName));
        frmPing &f = Shown();
        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 10000);
        QVERIFY(!AlertSet(f));
        f.SetThresholds(1, 1);
        f.SetNotify(true);
        drive::Click(f.Command1);
        Tick(fakes::Reply(11010, 0));
        QTRY_VERIFY_WITH_TIMEOUT(AlertSet(f), 10000);
        QVERIFY(boxes.boxes.empty());
    }

    // The real program stopped for ten seconds and continued: a pause, no lost echo, no down.
    void stoppedProgramLosesNothing()
    {
        if (!missing.empty())
            QP_SKIP_OR_FAIL(QString::fromStdString(missing));
        StandIn service;
        OnTheBus standIn(service);
        QVERIFY(standIn.ok);
        const fs::path folder =
            fs::temp_directory_path() / ("qp-pause-" + std::to_string(::getpid()));
        fs::create_directories(folder / "config" / "quintarel-ping");
        std::ofstream(folder / "config" / "quintarel-ping" / "settings.ini")
            << "[notify]\nenabled = true\ndown_after = 1\nup_after = 1\n";
        const std::vector<std::string> environment{"XDG_CONFIG_HOME=" +
                                                   (folder / "config").string()};

        const std::string log = (folder / "loopback.csv").string();
        {
            Child program(kAtOnce);
            QCOMPARE(QString::fromStdString(program.Start({QP_PROGRAM, "--log", log, "127.0.0.1"},
                                                          -1, false, environment)),
                     QString());
            QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= 3, 20000);
            program.Signal(SIGSTOP);
            const std::size_t before = LogRows(log).size();
            Pump(10000);
            QCOMPARE(LogRows(log).size(), before); // it was stopped
            program.Signal(SIGCONT);
            QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= before + 4, 20000);
            program.Stop();
        }
        const std::vector<LogRow> rows = LogRows(log);
        int gaps = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].status, 0); // every echo answered: none counted lost for the pause
            QCOMPARE(rows[i].number, long(i + 1));
            if (i > 0 && rows[i].epoch - rows[i - 1].epoch > 9.5)
                ++gaps;
        }
        QCOMPARE(gaps, 1);
        Pump(300);
        QCOMPARE(service.calls.size(), std::size_t{0}); // no down, no up

        // The same program, the same settings, a host that never answers: heard at once, so
        // the silence above is the program's and not the bus's.
        {
            Child program(kAtOnce);
            QCOMPARE(QString::fromStdString(program.Start(
                         {QP_PROGRAM, "--log", (folder / "silent.csv").string(), "0.0.0.0"}, -1,
                         false, environment)),
                     QString());
            QTRY_VERIFY_WITH_TIMEOUT(!service.calls.empty(), 20000);
            program.Stop();
        }
        QCOMPARE(service.calls[0].summary, QStringLiteral("0.0.0.0 is down"));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The real program pinging 127.0.0.1 keeps the threads it has made once its window has
    // filled: every thread there after the first ticks is there at the end, none ended and
    // made anew, across a stop of 32 s, longer than Qt's own pool keeps an idle thread. (A
    // busy machine may add a pool thread, up to the pool's bound, but never replaces one.)
    void threadsAreMadeOnceForTheProgramsLife()
    {
        if (!missing.empty())
            QP_SKIP_OR_FAIL(QString::fromStdString(missing));
        const fs::path folder =
            fs::temp_directory_path() / ("qp-threads-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string log = (folder / "loopback.csv").string();
        const auto threads = [](pid_t pid) {
            std::set<std::string> ids;
            for (const fs::directory_entry &task :
                 fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
                ids.insert(task.path().filename().string());
            return ids;
        };
        {
            Child program(kAtOnce);
            QCOMPARE(QString::fromStdString(program.Start({QP_PROGRAM, "--log", log, "127.0.0.1"},
                                                          -1, false,
                                                          {"XDG_CONFIG_HOME=" + folder.string()})),
                     QString());
            // Past the lines the window shows, so the scroll bar is drawn.
            QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= 30, 40000);
            const std::set<std::string> early = threads(program.Pid());
            program.Signal(SIGSTOP);
            Pump(32000);
            program.Signal(SIGCONT);
            const std::size_t before = LogRows(log).size();
            QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= before + 8, 20000);
            const std::set<std::string> late = threads(program.Pid());
            program.Stop();
            for (const std::string &id : early)
                QVERIFY2(late.count(id), ("thread " + id + " ended").c_str());
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // At start the real program notes on standard error what it could not take from the
    // settings file, and opens its window all the same.
    void settingsNotedOnStandardError_data()
    {
        QTest::addColumn<QString>("file"); // empty: a folder in its place
        QTest::addColumn<QString>("line"); // @ for the settings file's folder
        QTest::newRow("out of range") << "[notify]\ndown_after = 500\n"
                                      << "@settings.ini, line 2: down_after = 500 is out of range "
                                         "(1 to 99): 99";
        QTest::newRow("garbage")
            << "\x01\x02\n"
            << "@settings.ini, line 1: not a section or a setting, passed over";
        QTest::newRow("a folder in its place")
            << ""
            << "the settings file @settings.ini could not be read (Is a directory); the "
               "defaults are used";
    }
    void settingsNotedOnStandardError()
    {
        if (!missing.empty())
            QP_SKIP_OR_FAIL(QString::fromStdString(missing));
        QFETCH(QString, file);
        QFETCH(QString, line);
        const fs::path folder =
            fs::temp_directory_path() / ("qp-notes-" + std::to_string(::getpid()));
        const fs::path settings = folder / "quintarel-ping" / "settings.ini";
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (file.isEmpty()) {
            fs::create_directories(settings);
        } else {
            fs::create_directories(settings.parent_path());
            std::ofstream(settings) << file.toStdString();
        }
        Child program(kAtOnce);
        QCOMPARE(QString::fromStdString(
                     program.Start({QP_PROGRAM}, 2, false, {"XDG_CONFIG_HOME=" + folder.string()})),
                 QString());
        std::optional<std::string> heard;
        std::vector<std::string> lines;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!heard && std::chrono::steady_clock::now() < until) {
            const std::optional<std::string> next = program.ReadLine(500ms);
            if (next && next->find("settings.ini") != std::string::npos)
                heard = next;
            else if (next)
                lines.push_back(*next);
        }
        program.Stop();
        fs::remove_all(folder, ignored);
        QVERIFY2(heard, "nothing said of the settings file");
        const QString at = QString::fromStdString(settings.parent_path().string()) + '/';
        QCOMPARE(QString::fromStdString(*heard), "quintarel-ping: " + line.replace('@', at));
    }

private:
    toolkit::NotifyService *recorder_ = nullptr;
};

int main(int argc, char **argv)
{
    missing = StartDisplayAndBus();
    if (!missing.empty())
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    toolkit::Application app(argc, argv, {qp::Text(frmPing::kBanner)});
    tst_NotifyLinux test;
    const int status = QTest::qExec(&test, argc, argv);
    sessionBus.Stop();
    xServer.Stop();
    return status;
}

#include "tst_notify_linux.moc"
