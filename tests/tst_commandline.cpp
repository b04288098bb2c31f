// The command line: what each one asks for, and what the real program does with it when there
// is no display to open a window on.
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

const QString kHint = u"Usage: quintarel-ping [HOST]; 'quintarel-ping --help' tells more.\n"_qs;

// The complaint for a command line the program cannot read: one line naming it, the hint.
QString Complaint(const QString &line)
{
    // The message "unknown option '-x'" becomes "quintarel-ping: unknown option '-x'", a newline,
    // then the hint, which brings its own newline.
    return u"quintarel-ping: "_qs + line + u'\n' + kHint;
}

// The program, run with no display of any kind to open a window on.
QProcessEnvironment NoDisplay()
{
    // The rest of the environment is kept. QT_QPA_PLATFORM goes too, because a value such as
    // offscreen would let Qt open a window without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// What one run left behind. The status means something only if the program finished and ended
// normally, so the cases check those two first.
struct Run {
    bool finished;
    QProcess::ExitStatus how;
    int status;
    QByteArray out, err;
};

// Runs the built program to its end. With an output file, standard output goes there and out stays
// empty, while standard error is still collected. A program that cannot be started comes back as
// not finished.
Run RunProgram(const QStringList &arguments, const QString &outputFile = {})
{
    QProcess p;
    p.setProcessEnvironment(NoDisplay());
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    p.start(QStringLiteral(QP_PROGRAM), arguments);
    // Ends the program's standard input, so that a read from it meets the end instead of waiting.
    p.closeWriteChannel();
    // The limit is 20 seconds, so that a program that hangs fails its case rather than blocking
    // the suite.
    const bool finished = p.waitForFinished(20000);
    if (!finished) {
        p.kill();
        // Waits for the killed process to be gone, so that the exit state is settled and QProcess
        // is not destroyed while it runs.
        p.waitForFinished();
    }
    return {finished, p.exitStatus(), p.exitCode(), p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

// Checks CommandLine::Read against tables first, then uses its answers as the expected values for
// the real program. A wrong answer from Read therefore shows in the tables, and a wrong use of it
// in the runs.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Command lines that open the window, with or without a host.
    void opensTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Kept apart from the host text, because an empty string in a row could not tell "no host"
        // from "an empty host".
        QTest::addColumn<bool>("hasHost");
        QTest::addColumn<QString>("host");
        QTest::newRow("nothing") << QStringList{} << false << QString();
        QTest::newRow("dotted") << QStringList{u"127.0.0.1"_qs} << true << u"127.0.0.1"_qs;
        QTest::newRow("name") << QStringList{u"localhost"_qs} << true << u"localhost"_qs;
        QTest::newRow("with blanks, as typed")
            << QStringList{u" 127.0.0.1 "_qs} << true << u" 127.0.0.1 "_qs;
        QTest::newRow("not a host, for the lookup to tell")
            << QStringList{u"no such host!"_qs} << true << u"no such host!"_qs;
        QTest::newRow("non-ASCII bytes kept")
            << QStringList{u"h\u00f6st.example"_qs} << true << u"h\u00f6st.example"_qs;
        // The first -- ends the options and is itself dropped, so whatever follows is a host even
        // with a leading dash. A second -- is then an ordinary word, and -- with nothing after it
        // asks for no host.
        QTest::newRow("after --, a dash") << QStringList{u"--"_qs, u"-x"_qs} << true << u"-x"_qs;
        QTest::newRow("after --, a lone dash") << QStringList{u"--"_qs, u"-"_qs} << true << u"-"_qs;
        QTest::newRow("-- after the host") << QStringList{u"a"_qs, u"--"_qs} << true << u"a"_qs;
        QTest::newRow("a second -- is the host")
            << QStringList{u"--"_qs, u"--"_qs} << true << u"--"_qs;
        QTest::newRow("-- alone") << QStringList{u"--"_qs} << false << QString();
    }

    void opensTheWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hasHost);
        QFETCH(QString, host);
        const CommandLine::Outcome o = CommandLine::Read(Std(arguments));
        QVERIFY(o.openWindow);
        QCOMPARE(o.host.has_value(), hasHost);
        // Read only when one is expected, as an empty optional must not be dereferenced.
        if (hasHost)
            QCOMPARE(QString::fromStdString(*o.host), host);
        // A command line that opens the window has nothing to print and no failure to report.
        QCOMPARE(o.output, std::string());
        QCOMPARE(o.error, std::string());
        QCOMPARE(o.exitStatus, 0);
    }

    // Command lines that end the program at once: what goes where, and the exit status.
    void endsAtOnce_data()
    {
        // Taken from the program's own functions, so these rows check where the text goes and not
        // its wording, which helpAndVersionSayWhatTheyShould looks at.
        const QString help = QString::fromStdString(CommandLine::HelpText());
        const QString version = QString::fromStdString(CommandLine::VersionText());
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("--help") << QStringList{u"--help"_qs} << help << QString() << 0;
        QTest::newRow("-h") << QStringList{u"-h"_qs} << help << QString() << 0;
        QTest::newRow("--version") << QStringList{u"--version"_qs} << version << QString() << 0;
        QTest::newRow("-v") << QStringList{u"-v"_qs} << version << QString() << 0;
        QTest::newRow("help before a host")
            << QStringList{u"--help"_qs, u"a"_qs} << help << QString() << 0;
        QTest::newRow("help after a host")
            << QStringList{u"a"_qs, u"-h"_qs} << help << QString() << 0;
        // Arguments are taken from left to right and the first that settles the matter wins: "-v
        // --help" gives the version, "--help --bogus" the help with status 0, and "--bogus --help"
        // the complaint with status 2.
        QTest::newRow("the first of help and version")
            << QStringList{u"-v"_qs, u"--help"_qs} << version << QString() << 0;
        QTest::newRow("help before a fault")
            << QStringList{u"--help"_qs, u"--bogus"_qs} << help << QString() << 0;

        // Status 2 stands for a command line that cannot be read. The text goes to the error
        // stream and the output stays empty.
        QTest::newRow("unknown long") << QStringList{u"--bogus"_qs} << QString()
                                      << Complaint(u"unknown option '--bogus'"_qs) << 2;
        QTest::newRow("unknown short")
            << QStringList{u"-x"_qs} << QString() << Complaint(u"unknown option '-x'"_qs) << 2;
        QTest::newRow("lone dash")
            << QStringList{u"-"_qs} << QString() << Complaint(u"unknown option '-'"_qs) << 2;
        // Short options are not split: -hv is one unknown option, not -h followed by -v.
        QTest::newRow("grouped short")
            << QStringList{u"-hv"_qs} << QString() << Complaint(u"unknown option '-hv'"_qs) << 2;
        QTest::newRow("a value given to --help")
            << QStringList{u"--help=all"_qs} << QString()
            << Complaint(u"unknown option '--help=all'"_qs) << 2;
        QTest::newRow("no abbreviation") << QStringList{u"--vers"_qs} << QString()
                                         << Complaint(u"unknown option '--vers'"_qs) << 2;
        QTest::newRow("case matters") << QStringList{u"--HELP"_qs} << QString()
                                      << Complaint(u"unknown option '--HELP'"_qs) << 2;
        QTest::newRow("unknown after a host") << QStringList{u"a"_qs, u"--bogus"_qs} << QString()
                                              << Complaint(u"unknown option '--bogus'"_qs) << 2;
        QTest::newRow("fault before help") << QStringList{u"--bogus"_qs, u"--help"_qs} << QString()
                                           << Complaint(u"unknown option '--bogus'"_qs) << 2;
        // The newline turns into the four characters \x0A and the escape byte into \x1B, so an
        // argument can neither break the complaint's line nor send control codes to a terminal.
        QTest::newRow("control characters stay on one line")
            << QStringList{u"--a\nb\x1b"_qs} << QString()
            << Complaint(u"unknown option '--a\\x0Ab\\x1B'"_qs) << 2;
        QTest::newRow("second host") << QStringList{u"a"_qs, u"b"_qs} << QString()
                                     << Complaint(u"a second host 'b' after 'a' (one host at a "
                                                  "time)"_qs)
                                     << 2;
        // After -- the dash no longer makes an option, so the complaint is about a second host and
        // not about an unknown option.
        QTest::newRow("second host after --")
            << QStringList{u"a"_qs, u"--"_qs, u"-b"_qs} << QString()
            << Complaint(u"a second host '-b' after 'a' (one host at a time)"_qs) << 2;
        QTest::newRow("the same host twice")
            << QStringList{u"a"_qs, u"a"_qs} << QString()
            << Complaint(u"a second host 'a' after 'a' (one host at a time)"_qs) << 2;
        // Reading stops at b, the first word too many, so c is never mentioned.
        QTest::newRow("third host names the second")
            << QStringList{u"a"_qs, u"b"_qs, u"c"_qs} << QString()
            << Complaint(u"a second host 'b' after 'a' (one host at a time)"_qs) << 2;
        // An empty argument is an error, unlike no argument at all, which opens the window. A --
        // before it makes no difference.
        QTest::newRow("empty host")
            << QStringList{u""_qs} << QString() << Complaint(u"the host is empty"_qs) << 2;
        QTest::newRow("empty host after --") << QStringList{u"--"_qs, u""_qs} << QString()
                                             << Complaint(u"the host is empty"_qs) << 2;
    }

    void endsAtOnce()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(int, status);
        const CommandLine::Outcome o = CommandLine::Read(Std(arguments));
        QVERIFY(!o.openWindow);
        // Holds also for rows such as "a -h", where a host came before the option that ended the
        // reading.
        QVERIFY(!o.host);
        QCOMPARE(QString::fromStdString(o.output), output);
        QCOMPARE(QString::fromStdString(o.error), error);
        QCOMPARE(o.exitStatus, status);
    }

    void helpAndVersionSayWhatTheyShould()
    {
        const std::string help = CommandLine::HelpText();
        QVERIFY(help.starts_with("Usage: quintarel-ping [HOST]\n"));
        for (const char *option : {"-h, --help", "-v, --version", "quintarel-ping(1)"})
            QVERIFY2(help.find(option) != std::string::npos, option);
        // Walks the help line by line, each start lying just past the previous newline. A last
        // line without a newline finds no end and fails the first check.
        for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
            end = help.find('\n', start);
            QVERIFY2(end != std::string::npos, "the help ends its last line");
            // The newline is not counted, so the longest line allowed is 79 bytes and fits a
            // terminal of 80 columns.
            QVERIFY2(end - start <= 79, help.substr(start, end - start).c_str());
        }
        // Only the first line is compared; what follows it is free to change.
        QCOMPARE(CommandLine::VersionText().substr(0, CommandLine::VersionText().find('\n')),
                 std::string("quintarel-ping " QP_VERSION));
    }

    // The count decides how far to read, not the closing null: 4 gives three arguments, with the
    // empty one kept in its place. Counts of 1 and 0 both give none; 0 is possible because a
    // program can be started without even its name.
    void argumentsSkipTheProgramName()
    {
        const char *argv[] = {"quintarel-ping", "127.0.0.1", "", "--x", nullptr};
        QCOMPARE(CommandLine::Arguments(4, argv),
                 (std::vector<std::string>{"127.0.0.1", "", "--x"}));
        QCOMPARE(CommandLine::Arguments(1, argv), std::vector<std::string>{});
        QCOMPARE(CommandLine::Arguments(0, argv), std::vector<std::string>{});
    }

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
        // Qt would take this option for itself from the arguments of an application object; here
        // it must end in the complaint.
        QTest::newRow("Qt's own option is unknown here") << QStringList{u"-platform"_qs};
        QTest::newRow("second host") << QStringList{u"127.0.0.1"_qs, u"127.0.0.2"_qs};
        QTest::newRow("empty host") << QStringList{u""_qs};
    }

    void theProgramWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        const CommandLine::Outcome expected = CommandLine::Read(Std(arguments));
        // Guards the table: a row that asks for the window has no place here, since without a
        // display its run could not match.
        QVERIFY(!expected.openWindow);
        const Run run = RunProgram(arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.how, QProcess::NormalExit);
        QCOMPARE(run.status, expected.exitStatus);
        // Compared as raw bytes, so a missing or extra newline fails too.
        QCOMPARE(run.out, QByteArray::fromStdString(expected.output));
        QCOMPARE(run.err, QByteArray::fromStdString(expected.error));
    }

    // Help or version into a full disk is not a success; a complaint keeps its own status.
    void outputThatCannotBeWritten_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // Every write to /dev/full fails for lack of space. Help and version exist only to be
        // printed, so their status turns from 0 to 1. The complaint goes to standard error, which
        // is not redirected, and keeps its 2.
        QTest::newRow("--help") << QStringList{u"--help"_qs} << 1;
        QTest::newRow("--version") << QStringList{u"-v"_qs} << 1;
        QTest::newRow("unknown option") << QStringList{u"--bogus"_qs} << 2;
    }

    void outputThatCannotBeWritten()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        // The device is a feature of some systems only; where it is absent the case is skipped, or
        // fails under CI=true.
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
        // Any one of three endings will do: still running when the time is up, ended by a signal,
        // or a status other than 0. Qt usually aborts when it finds no display, but the case does
        // not depend on that.
        QVERIFY(!run.finished || run.how != QProcess::NormalExit || run.status != 0);
    }
};

// Creates no application object, so this suite itself runs without a display; QProcess is used
// through its blocking waits and needs no event loop.
QTEST_APPLESS_MAIN(tst_CommandLine)

#include "tst_commandline.moc"
