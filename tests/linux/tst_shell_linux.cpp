// The shell layer for real: what it makes of a request, and the processes it starts, with a
// stand-in opener on PATH so that no browser is involved.
#include "platform/win32/shell32.h"
#include "platform/win32/shell32_linux.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>

using Strings = std::vector<std::string>;
// Registered with Qt's meta-type system so that a test table can have a column of this type and
// QFETCH can read it back.
Q_DECLARE_METATYPE(Strings)

namespace {

// Forwards to ShellExecuteA with the desktop as the owner window. A parameter left out goes on as
// a null pointer, not as an empty string. Callers pass the returned handle to ShellResult, where a
// value above 32 means success and a lower one is an error code.
win32::HINSTANCE Open(const char *file, const char *parameters = nullptr,
                      const char *directory = nullptr, const char *verb = "Open")
{
    return win32::ShellExecuteA(win32::GetDesktopWindow(), verb, file, parameters, directory,
                                win32::SW_SHOWNORMAL);
}

// Writes `body` to `path` and gives its owner read, write and execute rights. False when the file
// cannot be opened, is written short or refuses the permissions, so the caller can stop there.
bool Executable(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
        return false;
    // Closed before anyone runs it: closing flushes the buffered bytes, and Linux refuses to
    // execute a file that is still open for writing.
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
}

} // namespace

// The cases share one temporary folder, which is also the current directory while they run, so a
// relative name in a table is looked up there. It holds a document, a subfolder and an executable,
// one for each way a request can be handled.
class tst_Shell : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    // The current directory is put back in cleanupTestCase, before `work` is destroyed with this
    // object and removes the folder the process would otherwise still be standing in.
    QString savedCurrent;

private Q_SLOTS:
    // A check that fails here makes Qt Test skip the test functions, so none of them runs against
    // a half-built folder.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkpath("folder"));
        // A shell would split this name at the semicolon and run the second half as a command. It
        // has to come through the tests below as one argument.
        QFile doc(work.filePath("notes; rm -rf x.txt"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.close();
        // The execute permission makes this a program to the planner: its plan starts the file
        // itself, while the document and the folder are handed to xdg-open.
        QVERIFY(Executable(work.filePath("tool"), "#!/bin/sh\nexit 0\n"));
        savedCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(savedCurrent); }

    void plan_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<Strings>("argv"); // "@" stands for the work directory
        QTest::addColumn<QByteArray>("startsIn");
        const QByteArray null; // a null QByteArray is a null pointer
        QTest::newRow("address") << QByteArray("Open") << QByteArray("https://quintarel.example/")
                                 << null << null
                                 << Strings{"xdg-open", "https://quintarel.example/"} << null;
        // Only the missing verb is tried in this row. The different cases come from the other
        // rows, with "Open", "open" and "OPEN".
        QTest::newRow("verb in any case, none is open")
            << null << QByteArray("mailto:someone@quintarel.example") << null << null
            << Strings{"xdg-open", "mailto:someone@quintarel.example"} << null;
        QTest::newRow("relative file made absolute")
            << QByteArray("open") << QByteArray("notes; rm -rf x.txt") << null << null
            << Strings{"xdg-open", "@/notes; rm -rf x.txt"} << null;
        QTest::newRow("folder") << QByteArray("explore") << QByteArray("folder") << null << null
                                << Strings{"xdg-open", "@/folder"} << null;
        // A document reaches xdg-open as its path alone, so argv has two entries here and "-x --y"
        // is in neither.
        QTest::newRow("parameters of a document are not passed")
            << QByteArray("Open") << QByteArray("folder") << QByteArray("-x --y") << null
            << Strings{"xdg-open", "@/folder"} << null;
        QTest::newRow("file in the working directory")
            << QByteArray("OPEN") << QByteArray("notes; rm -rf x.txt") << null << QByteArray("@")
            << Strings{"xdg-open", "@/notes; rm -rf x.txt"} << QByteArray("@");
        // The parameters read a "b c" \"d\" once C++ has taken its own escapes out. Bare quotes
        // group b c into one word, and escaped ones stay as text around d. The relative directory
        // comes back absolute, and the ".." in the program's path is kept as it was given.
        QTest::newRow("program with parameters")
            << QByteArray("Open") << QByteArray("tool") << QByteArray("a \"b c\" \\\"d\\\"")
            << QByteArray("folder") << Strings{"@/folder/../tool", "a", "b c", "\"d\""}
            << QByteArray("@/folder");
    }

    void plan()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, parameters);
        QFETCH(QByteArray, directory);
        QFETCH(Strings, argv);
        QFETCH(QByteArray, startsIn);
        const std::string at = work.path().toStdString();
        // Replaces only a leading "@", so one later in an argument would be compared as it stands.
        auto expand = [&](std::string s) {
            if (s.starts_with('@'))
                s.replace(0, 1, at);
            return s;
        };
        // A null directory has no "@" to replace and has to stay null, since the call below turns
        // null into a null pointer.
        directory.replace("@", at.c_str());
        // "tool" is looked up in the working directory when one is given.
        if (QTest::currentDataTag() == QLatin1String("program with parameters"))
            file = "../tool";
        win32::ShellLaunch plan =
            win32::PlanShellExecute(verb.isNull() ? nullptr : verb.constData(), file.constData(),
                                    parameters.isNull() ? nullptr : parameters.constData(),
                                    directory.isNull() ? nullptr : directory.constData());
        QCOMPARE(plan.error, 0);
        for (std::string &a : argv)
            a = expand(a);
        QCOMPARE(plan.argv, argv);
        // An empty directory in the plan means that no other one was asked for: the process then
        // starts in the caller's current directory, as opensAnAddressAsOneArgument checks.
        QCOMPARE(plan.directory,
                 startsIn.isNull() ? std::string() : expand(startsIn.toStdString()));
    }

    void planErrors_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<int>("error");
        const QByteArray null;
        QTest::newRow("missing file")
            << QByteArray("Open") << QByteArray("absent.txt") << null << win32::SE_ERR_FNF;
        // A name that looks like an option is looked up as a file like any other, so it fails here
        // and never reaches xdg-open as "--help".
        QTest::newRow("option-like missing file")
            << QByteArray("Open") << QByteArray("--help") << null << win32::SE_ERR_FNF;
        QTest::newRow("empty document")
            << QByteArray("Open") << QByteArray("") << null << win32::SE_ERR_FNF;
        // With a single letter before the colon it is taken for a file name, which does not exist
        // here, while "mailto:" in plan_data is taken for an address.
        QTest::newRow("one-letter scheme is no address")
            << QByteArray("Open") << QByteArray("c:\\absent") << null << win32::SE_ERR_FNF;
        // The address is one that plan_data accepts, so the error can only come from the
        // directory, which is checked even though an address does not need it.
        QTest::newRow("missing directory")
            << QByteArray("Open") << QByteArray("https://quintarel.example/")
            << QByteArray("no-such-folder") << win32::SE_ERR_PNF;
        QTest::newRow("directory that is a file")
            << QByteArray("Open") << QByteArray("https://quintarel.example/")
            << QByteArray("notes; rm -rf x.txt") << win32::SE_ERR_PNF;
        QTest::newRow("verb nothing handles")
            << QByteArray("print") << QByteArray("https://quintarel.example/") << null
            << win32::SE_ERR_NOASSOC;
    }

    void planErrors()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, directory);
        QFETCH(int, error);
        win32::ShellLaunch plan =
            win32::PlanShellExecute(verb.constData(), file.constData(), nullptr,
                                    directory.isNull() ? nullptr : directory.constData());
        QCOMPARE(plan.error, error);
        // A refused request leaves no command behind, so there is nothing to start by mistake.
        QVERIFY(plan.argv.empty());
    }

    // Blanks separate words and make none of their own, so "  -a  b\tc " gives three. An empty
    // pair of quotes does make a word, an empty one.
    void splitParameters_data()
    {
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<Strings>("words");
        QTest::newRow("empty") << QByteArray("") << Strings{};
        QTest::newRow("blanks only") << QByteArray(" \t ") << Strings{};
        QTest::newRow("words") << QByteArray("  -a  b\tc ") << Strings{"-a", "b", "c"};
        QTest::newRow("quoted blanks") << QByteArray("\"a b\" c") << Strings{"a b", "c"};
        QTest::newRow("empty quotes") << QByteArray("\"\" x") << Strings{"", "x"};
        QTest::newRow("escaped quote") << QByteArray("say \\\"hi\\\"") << Strings{"say", "\"hi\""};
        // No shell reads these, so they are split at blanks only and give five plain words.
        QTest::newRow("metacharacters stay text")
            << QByteArray("; $(id) `id` | &") << Strings{";", "$(id)", "`id`", "|", "&"};
        QTest::newRow("unclosed quote runs to the end") << QByteArray("\"a b") << Strings{"a b"};
    }

    void splitParameters()
    {
        QFETCH(QByteArray, parameters);
        QFETCH(Strings, words);
        QCOMPARE(win32::SplitParameters(parameters.toStdString()), words);
    }

    // ENOENT gives "no association" rather than "file not found": a missing document is already
    // refused in planning, so at this point it is the program to start that is missing. An unknown
    // number falls back to the same result.
    void errnoTranslation_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("result");
        QTest::newRow("ENOENT") << ENOENT << win32::SE_ERR_NOASSOC;
        QTest::newRow("EACCES") << EACCES << win32::SE_ERR_ACCESSDENIED;
        QTest::newRow("EPERM") << EPERM << win32::SE_ERR_ACCESSDENIED;
        QTest::newRow("ENOMEM") << ENOMEM << win32::SE_ERR_OOM;
        QTest::newRow("EAGAIN") << EAGAIN << win32::SE_ERR_OOM;
        QTest::newRow("ENOEXEC") << ENOEXEC << win32::ERROR_BAD_FORMAT;
        QTest::newRow("ENOTDIR") << ENOTDIR << win32::SE_ERR_PNF;
        QTest::newRow("unknown") << 9999 << win32::SE_ERR_NOASSOC;
    }

    void errnoTranslation()
    {
        QFETCH(int, error);
        QFETCH(int, result);
        QCOMPARE(win32::ShellErrorFromErrno(error), result);
    }

    void opensAnAddressAsOneArgument_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("home page") << QByteArray("https://quintarel.example/");
        // Each command in this address would leave a file named ran1 to ran5 if a shell read it,
        // which the test then looks for.
        QTest::newRow("shell metacharacters")
            << QByteArray("https://quintarel.example/a b; touch ran1 $(touch ran2) `touch ran3` "
                          "'q' \"q\" | touch ran4 & > ran5");
        QTest::newRow("newline") << QByteArray(
            "mailto:x@quintarel.example?body=a%20b\n; touch ran6");
    }

    void opensAnAddressAsOneArgument()
    {
        QFETCH(QByteArray, document);
        fakes::StandInOpener opener;
        const std::intptr_t result = win32::ShellResult(Open(document.constData()));
        QVERIFY2(result > 32, qPrintable(QString::number(result)));
        // Retried because ShellExecuteA returns without waiting for the opener, whose record may
        // come a little later.
        QTRY_COMPARE(opener.Starts().size(), std::size_t{1});
        const auto start = opener.Starts()[0];
        QCOMPARE(start.arguments, QStringList{QString::fromUtf8(document)});
        QCOMPARE(start.directory, work.path()); // this process's own
        // A child that has ended stays a zombie until it is reaped, and the shell layer has to see
        // to that without help from its caller.
        QTRY_COMPARE(fakes::ZombieChildren(), 0);
        // Looks both where the opener was started and where it is installed, the likely places for
        // a stray ran file.
        QCOMPARE(QDir(work.path()).entryList({"ran*"}), QStringList{});
        QCOMPARE(QDir(opener.Directory()).entryList({"ran*"}), QStringList{});
    }

    void opensAFileByItsFullPath()
    {
        fakes::StandInOpener opener;
        QVERIFY(win32::ShellResult(Open("notes; rm -rf x.txt", nullptr, "folder/..")) > 32);
        QTRY_COMPARE(opener.Starts().size(), std::size_t{1});
        QCOMPARE(opener.Starts()[0].arguments,
                 QStringList{work.filePath("folder/../notes; rm -rf x.txt")});
        // Compared in canonical form because "folder/.." and the work folder are two spellings of
        // one place.
        QCOMPARE(QDir(opener.Starts()[0].directory).canonicalPath(),
                 QDir(work.path()).canonicalPath());
    }

    void startsAProgramWithItsParameters()
    {
        // The stand-in records like the opener does; started as a program it gets the words.
        fakes::StandInOpener opener;
        QVERIFY(win32::ShellResult(Open(qPrintable(opener.Directory() + "/xdg-open"),
                                        "one \"two words\" \"$(touch ran7)\"", "folder")) > 32);
        QTRY_COMPARE(opener.Starts().size(), std::size_t{1});
        QCOMPARE(opener.Starts()[0].arguments, (QStringList{"one", "two words", "$(touch ran7)"}));
        QCOMPARE(opener.Starts()[0].directory, work.filePath("folder"));
        QTRY_COMPARE(fakes::ZombieChildren(), 0);
        QVERIFY(!QFile::exists(work.filePath("folder/ran7")));
    }

    // The program ignores SIGPIPE for itself; what it starts gets the signal's default back,
    // as a browser or a pipeline in it expects.
    void startsWithTheDefaultSigpipe()
    {
        struct sigaction ignore {
        }, saved{};
        // An ignored signal stays ignored across exec, while a handler is reset to the default, so
        // only SIG_IGN puts the launch to the test.
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        QCOMPARE(::sigaction(SIGPIPE, &ignore, &saved), 0);
        const std::intptr_t result = win32::ShellResult(
            Open("/bin/sh",
                 "-c \"grep ^SigIgn: /proc/self/status > sigign.tmp && mv sigign.tmp "
                 "sigign\"",
                 "folder"));
        ::sigaction(SIGPIPE, &saved, nullptr);
        // Checked only after the old action is back, since a failing check returns at once and
        // would leave SIGPIPE ignored for the later tests.
        QVERIFY2(result > 32, qPrintable(QString::number(result)));
        QFile record(work.filePath("folder/sigign"));
        // The shell command writes to a temporary name and renames it when grep is done, so once
        // this file exists it is complete.
        QTRY_VERIFY(record.exists());
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray line = record.readAll().trimmed(); // SigIgn:\t0000000000001000
        record.close();
        record.remove();
        bool ok = false;
        const qulonglong ignored = line.mid(line.indexOf(':') + 1).trimmed().toULongLong(&ok, 16);
        QVERIFY2(ok, line.constData());
        // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on Linux, so its bit is 1 << 12, or
        // 0x1000, the one set in the sample line above.
        QVERIFY2(!(ignored & (1ULL << (SIGPIPE - 1))), line.constData());
        QTRY_COMPARE(fakes::ZombieChildren(), 0);
    }

    void doesNotWaitForTheOpener()
    {
        fakes::StandInOpener opener(/*lingers*/ true);
        QVERIFY(win32::ShellResult(Open("https://quintarel.example/")) > 32);
        // Back while the opener still runs.
        QTRY_COMPARE(opener.Starts().size(), std::size_t{1});
        const int pid = opener.Starts()[0].pid;
        QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QTRY_COMPARE(fakes::ZombieChildren(), 0);
        // A zombie keeps its entry in /proc, so the entry goes only when the killed opener has
        // been reaped as well.
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    }

    void noOpenerInstalled()
    {
        QTemporaryDir empty;
        const QByteArray saved = qgetenv("PATH");
        // With PATH naming only an empty folder, xdg-open cannot be found. PATH is put back before
        // the checks, which return early on failure.
        qputenv("PATH", empty.path().toLocal8Bit());
        const std::intptr_t result = win32::ShellResult(Open("https://quintarel.example/"));
        qputenv("PATH", saved);
        QCOMPARE(result, std::intptr_t{win32::SE_ERR_NOASSOC});
        // Not retried, unlike the checks after a successful start: a failed one must have left
        // nothing to reap by the time the call returns.
        QCOMPARE(fakes::ZombieChildren(), 0);
    }

    void failuresStartNothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<int>("result");
        QTest::newRow("missing file")
            << QByteArray("absent.txt") << QByteArray() << QByteArray("Open") << win32::SE_ERR_FNF;
        QTest::newRow("missing directory")
            << QByteArray("https://quintarel.example/") << QByteArray("no-such-folder")
            << QByteArray("Open") << win32::SE_ERR_PNF;
        QTest::newRow("other verb") << QByteArray("https://quintarel.example/") << QByteArray()
                                    << QByteArray("edit") << win32::SE_ERR_NOASSOC;
    }

    void failuresStartNothing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, directory);
        QFETCH(QByteArray, verb);
        QFETCH(int, result);
        // Installed although nothing should start, so that a wrong start would be recorded.
        fakes::StandInOpener opener;
        QCOMPARE(win32::ShellResult(Open(file.constData(), nullptr,
                                         directory.isNull() ? nullptr : directory.constData(),
                                         verb.constData())),
                 std::intptr_t{result});
        // Gives an opener started by mistake time to write its record, since a count of zero taken
        // at once would prove little.
        QTest::qWait(100);
        QCOMPARE(opener.Starts().size(), std::size_t{0});
    }
};

// Needs no display, but still makes the application object whose event loop the retried checks and
// qWait run.
QTEST_GUILESS_MAIN(tst_Shell)
#include "tst_shell_linux.moc"
