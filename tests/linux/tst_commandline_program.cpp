// What the real program does with its command line when there is no display to open a window
// on: it writes what the command line's reader says, and ends with its status; asked for its
// window, it says why it cannot open one.
#include "app/CommandLine.h"
#include "tests/support/child_linux.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<std::string> Std(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// The program, run with no display of any kind to open a window on, on Qt's X platform.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    return env;
}

// An X display number that no server on this machine serves.
QString UnservedDisplay()
{
    for (int n = 1000;; ++n)
        if (!QFile::exists(u"/tmp/.X11-unix/X"_qs + QString::number(n)))
            return u":"_qs + QString::number(n);
}

struct Run {
    bool finished;
    QProcess::ExitStatus how;
    int status;
    QByteArray out, err;
};

Run RunProgram(const QStringList &arguments, const QString &outputFile = {},
               const QProcessEnvironment &env = NoDisplay())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    p.start(QStringLiteral(QP_PROGRAM), arguments);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(20000);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    return {finished, p.exitStatus(), p.exitCode(), p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The program with its window, on Qt's offscreen platform, in a home of its own, its
// standard error into `errors` (through the shell, which then makes way for it).
std::string StartWindow(child::Child &program, const QStringList &arguments, const QString &home,
                        const QString &errors, int report)
{
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$QP_ERRORS\"",
                                  QP_PROGRAM};
    for (const QString &a : arguments)
        argv.push_back(a.toStdString());
    const std::string h = home.toStdString();
    return program.Start(argv, report, false,
                         {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + h,
                          "XDG_CONFIG_HOME=" + h, "XDG_RUNTIME_DIR=" + h,
                          "QP_ERRORS=" + errors.toStdString()});
}

// What the program has written to `errors` once it holds `part`, waiting at most 20 s.
QByteArray ErrorsOnce(const QString &errors, const QByteArray &part)
{
    QByteArray text;
    for (int i = 0; i < 1000 && !text.contains(part); ++i) {
        QTest::qSleep(20);
        QFile f(errors);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
    }
    return text;
}

} // namespace

class tst_CommandLineProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The real program with no display: what it writes and its exit status are the table's,
    // and it never tries to open a window (which, without a display, it could not).
    void theProgramWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{u"--help"_qs};
        QTest::newRow("-h") << QStringList{u"-h"_qs};
        QTest::newRow("--version") << QStringList{u"--version"_qs};
        QTest::newRow("-v") << QStringList{u"-v"_qs};
        QTest::newRow("unknown option") << QStringList{u"--bogus"_qs};
        QTest::newRow("Qt's own option is unknown here") << QStringList{u"-platform"_qs};
        QTest::newRow("second host") << QStringList{u"127.0.0.1"_qs, u"127.0.0.2"_qs};
        QTest::newRow("empty host") << QStringList{u""_qs};
    }

    void theProgramWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        const CommandLine::Outcome expected = CommandLine::Read(Std(arguments));
        QVERIFY(!expected.openWindow);
        const Run run = RunProgram(arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, expected.exitStatus);
        QCOMPARE(run.out, QByteArray::fromStdString(expected.output));
        QCOMPARE(run.err, QByteArray::fromStdString(expected.error));
    }

    // A log that cannot be opened for appending: one line naming it with the system's reason,
    // status 2, before any display is asked for; a file that exists is left as it was.
    void aLogThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such folder")
            << u"/nonexistent-qp-folder/s.csv"_qs << u"No such file or directory"_qs;
        QTest::newRow("a folder") << u"/"_qs << u"Is a directory"_qs;
    }

    void aLogThatCannotBeOpened()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const Run run = RunProgram({u"--log"_qs, path, u"127.0.0.1"_qs});
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        const std::string line =
            "cannot append to the log '" + path.toStdString() + "': " + reason.toStdString();
        QCOMPARE(run.err, QByteArray::fromStdString(CommandLine::LogComplaint(line).error));
    }

    // A log that begins with another header: status 2 and one line that names both headers,
    // before any display is asked for; the file is left as it was.
    void aLogWithAnotherHeader()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"old.csv"_qs);
        const QByteArray before = "time,ms\r\n1,2\r\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        const Run run = RunProgram({u"--log"_qs, path, u"127.0.0.1"_qs});
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, 2);
        const std::string line = "the log '" + path.toStdString() +
                                 "' begins with \"time,ms\", not this program's header \"local "
                                 "time,utc epoch seconds,number,host,address,round-trip ms,status,"
                                 "status words,late ms\"; no row is added under another header";
        QCOMPARE(run.err, QByteArray::fromStdString(CommandLine::LogComplaint(line).error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // --log /dev/stdout into a pipeline whose end stops reading, as `| head -4` does: one
    // header and rows, then a failure told once, and the program goes on; it never dies of
    // SIGPIPE.
    void aLogIntoAPipeThatCloses()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString errors = home.filePath(u"errors"_qs);
        child::Child program(child::Ending{std::chrono::seconds(4), std::chrono::seconds(5)});
        const std::string why = StartWindow(
            program, {u"--log"_qs, u"/dev/stdout"_qs, u"127.0.0.1"_qs}, home.path(), errors, 1);
        QVERIFY2(why.empty(), why.c_str());
        std::vector<std::string> lines;
        while (lines.size() < 4)
            if (const auto line = program.ReadLine(std::chrono::seconds(20)))
                lines.push_back(*line);
            else
                break;
        QCOMPARE(lines.size(), std::size_t{4});
        QCOMPARE(lines[0], std::string("local time,utc epoch seconds,number,host,address,"
                                       "round-trip ms,status,status words,late ms\r"));
        for (std::size_t i = 1; i < lines.size(); ++i)
            QVERIFY2(lines[i].find(",127.0.0.1,127.0.0.1,") != std::string::npos, lines[i].c_str());
        // The pipe closed: the next rows find no reader. Given time to end of it, it does not.
        const int status = program.Stop();
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
        QCOMPARE(WTERMSIG(status), SIGTERM);
        const QByteArray told = ErrorsOnce(errors, "could not be written");
        QCOMPARE(told.count("quintarel-ping: The session log /dev/stdout could not be written: "
                            "the program reading it has ended. The session goes on without it.\n"),
                 1);
    }

    // A probe asked on the command line, in its long and its iputils form: five echoes a second,
    // and exactly the count asked for, after which the window pings no more.
    void aProbeFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("probe");
        QTest::newRow("--interval 200 --count 10")
            << QStringList{u"--interval"_qs, u"200"_qs, u"--count"_qs, u"10"_qs};
        QTest::newRow("-i 0.2 -c 10") << QStringList{u"-i"_qs, u"0.2"_qs, u"-c"_qs, u"10"_qs};
    }
    void aProbeFromTheCommandLine()
    {
        QFETCH(QStringList, probe);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString errors = home.filePath(u"errors"_qs);
        child::Child program(child::Ending{std::chrono::seconds(0), std::chrono::seconds(5)});
        const std::string why = StartWindow(
            program, probe + QStringList{u"--log"_qs, u"/dev/stdout"_qs, u"127.0.0.1"_qs},
            home.path(), errors, 1);
        QVERIFY2(why.empty(), why.c_str());
        std::vector<double> sent;
        for (int row = 0; row <= 10; ++row) {
            const auto line = program.ReadLine(std::chrono::seconds(20));
            QVERIFY2(line, "a row did not come");
            if (row == 0)
                continue; // the header
            QVERIFY2(line->find(",ip success,") != std::string::npos, line->c_str());
            const std::size_t comma = line->find(',');
            sent.push_back(std::stod(line->substr(comma + 1, line->find(',', comma + 1))));
        }
        // Five a second: nine gaps of 200 ms, with room for a busy machine.
        const double mean = (sent.back() - sent.front()) / 9;
        QVERIFY2(mean > 0.15 && mean < 0.3, qPrintable(QString::number(mean)));
        // And then no more: five intervals pass without a row.
        QVERIFY(!program.ReadLine(std::chrono::seconds(1)));
        QCOMPARE(::waitpid(program.Pid(), nullptr, WNOHANG), 0); // the window still open
        program.Stop();
    }

    // --log into a FIFO that no program reads from: the window opens and pings, the first row
    // tells it, and the program waits in no open.
    void aLogIntoAFifoWithoutAReader()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString errors = home.filePath(u"errors"_qs);
        const QString fifo = home.filePath(u"ping.fifo"_qs);
        QCOMPARE(::mkfifo(qPrintable(fifo), 0600), 0);
        child::Child program(child::Ending{std::chrono::seconds(0), std::chrono::seconds(5)});
        const std::string why =
            StartWindow(program, {u"--log"_qs, fifo, u"127.0.0.1"_qs}, home.path(), errors, -1);
        QVERIFY2(why.empty(), why.c_str());
        const QByteArray told = ErrorsOnce(errors, "could not be written");
        QVERIFY2(told.contains("quintarel-ping: The session log " + fifo.toLocal8Bit() +
                               " could not be written: no program reads from it. The session "
                               "goes on without it.\n"),
                 told.constData());
        QCOMPARE(::waitpid(program.Pid(), nullptr, WNOHANG), 0); // still running
        const int status = program.Stop();
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
        QCOMPARE(WTERMSIG(status), SIGTERM);
    }

    // Help or version into a full disk is not a success; a complaint keeps its own status.
    void outputThatCannotBeWritten_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("--help") << QStringList{u"--help"_qs} << 1;
        QTest::newRow("--version") << QStringList{u"-v"_qs} << 1;
        QTest::newRow("unknown option") << QStringList{u"--bogus"_qs} << 2;
    }

    void outputThatCannotBeWritten()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        if (!QFile::exists(u"/dev/full"_qs))
            QP_SKIP_OR_FAIL("this machine has no /dev/full");
        const Run run = RunProgram(arguments, u"/dev/full"_qs);
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, status);
    }

    // The same program asked for its window where none can open: one line that says why on
    // standard error, status 1, and no abort (which would dump a core), so that the rows above
    // did not pass by luck of a display the test could reach either.
    void aWindowWithoutADisplay_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no DISPLAY") << QString() << QString() << u"DISPLAY is not set"_qs;
        const QString unserved = UnservedDisplay();
        QTest::newRow("a display no server serves")
            << u"DISPLAY"_qs << unserved
            << u"no X server listens at DISPLAY \""_qs + unserved + u"\""_qs;
        QTest::newRow("DISPLAY names no display")
            << u"DISPLAY"_qs << u"no display here"_qs
            << u"DISPLAY \"no display here\" names no display"_qs;
        // Nothing to judge beforehand: Qt itself fails to start, and is stopped from aborting.
        QTest::newRow("a platform plugin that cannot load")
            << u"QT_QPA_PLATFORM"_qs << u"no-such-platform"_qs
            << u"Could not find the Qt platform plugin \"no-such-platform\" in \"\""_qs;
    }

    void aWindowWithoutADisplay()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        QProcessEnvironment env = NoDisplay();
        if (!variable.isEmpty())
            env.insert(variable, value);
        const Run run = RunProgram({u"127.0.0.1"_qs}, {}, env);
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, 1);
        QCOMPARE(QString::fromLocal8Bit(run.err),
                 u"quintarel-ping: cannot open the display: "_qs + reason + u"\n"_qs);
        QCOMPARE(run.out, QByteArray());
    }

    // A socket where the display's server should be, which hangs up at once: nothing to judge
    // beforehand, so Qt itself fails to connect, and is stopped from aborting.
    void aDisplayThatHangsUp()
    {
        const QString display = UnservedDisplay();
        const QByteArray path = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.constData(), std::size_t(path.size()));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address),
                       socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(path.size()))) ==
                0);
        QVERIFY(::listen(listener, 8) == 0);
        std::thread hangUp([listener] {
            for (int fd; (fd = ::accept(listener, nullptr, nullptr)) >= 0;)
                ::close(fd);
        });
        QProcessEnvironment env = NoDisplay();
        env.insert(u"DISPLAY"_qs, display);
        const Run run = RunProgram({u"127.0.0.1"_qs}, {}, env);
        ::shutdown(listener, SHUT_RDWR);
        hangUp.join();
        ::close(listener);
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, 1);
        QCOMPARE(QString::fromLocal8Bit(run.err),
                 u"quintarel-ping: cannot open the display: could not connect to display "_qs +
                     display + u"\n"_qs);
    }
};

QTEST_APPLESS_MAIN(tst_CommandLineProgram)

#include "tst_commandline_program.moc"
