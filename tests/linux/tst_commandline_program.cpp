// What the real program does with its command line when there is no display to open a window
// on: it writes what the command line's reader says, and ends with its status; asked for its
// window, it says why it cannot open one.
#include "app/CommandLine.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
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
