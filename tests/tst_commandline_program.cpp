// What the real program does with its command line when there is no display to open a window
// on: it writes what the command line's reader says, and ends with its status.
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "ui/CommandLine.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

std::vector<std::string> Std(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// The program, run with no display of any kind to open a window on.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
        env.remove(QString::fromLatin1(name));
    return env;
}

struct Run {
    bool finished;
    QProcess::ExitStatus how;
    int status;
    QByteArray out, err;
};

Run RunProgram(const QStringList &arguments, const QString &outputFile = {})
{
    QProcess p;
    p.setProcessEnvironment(NoDisplay());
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

    // The control for the rows above: the same program asked for its window, with no display,
    // does not end well, so they did not pass by luck of a display the test could reach.
    void theWindowReallyNeedsADisplay()
    {
        const Run run = RunProgram({u"127.0.0.1"_qs});
        QVERIFY(!run.finished || run.how != QProcess::NormalExit || run.status != 0);
    }
};

QTEST_APPLESS_MAIN(tst_CommandLineProgram)

#include "tst_commandline_program.moc"
