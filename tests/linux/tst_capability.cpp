// The real program as an ordinary user runs it, in a network namespace of the test's own where
// the system allows unprivileged ICMP to no group (net.ipv4.ping_group_range "1 0", as on a
// stock Debian) or to every group. A copy of the program carries the raw ICMP socket's
// capability, as the package's maintainer script gives it, or nothing. It pings 127.0.0.1 on an
// X display of the test's own; the lines are read back as the user gets them, copied from the
// list (a click, Ctrl+A, Ctrl+C) to the clipboard, and the program's capabilities from /proc
// while it pings.
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNobody = 65534; // the user and group the program runs as

QString Tool(const QString &name)
{
    return QStandardPaths::findExecutable(
        name, {u"/usr/sbin"_qs, u"/usr/bin"_qs, u"/sbin"_qs, u"/bin"_qs});
}

// The lines of /proc/PID/status, by field.
QMap<QString, QString> Status(qint64 pid)
{
    QMap<QString, QString> fields;
    QFile f(u"/proc/"_qs + QString::number(pid) + u"/status"_qs);
    if (!f.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            fields[QString::fromLatin1(line.left(colon))] =
                QString::fromLatin1(line.mid(colon + 1)).trimmed();
    }
    return fields;
}

// The socket inodes of a /proc/net table (raw: raw ICMP sockets, icmp: ICMP datagram sockets).
QSet<QString> SocketInodes(const QString &table)
{
    QSet<QString> inodes;
    QFile f(u"/proc/net/"_qs + table);
    if (!f.open(QIODevice::ReadOnly))
        return inodes;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> words = lines[i].simplified().split(' ');
        if (words.size() > 9)
            inodes.insert(QString::fromLatin1(words[9]));
    }
    return inodes;
}

// The socket inodes among the process's descriptors.
QSet<QString> ProcessSockets(qint64 pid)
{
    QSet<QString> inodes;
    const QString dir = u"/proc/"_qs + QString::number(pid) + u"/fd"_qs;
    for (const QString &fd : QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = QFile::symLinkTarget(dir + u'/' + fd);
        const QString name = QFileInfo(target).fileName(); // "socket:[123]"
        if (name.startsWith(u"socket:["_qs))
            inodes.insert(name.mid(8).chopped(1));
    }
    return inodes;
}

bool Succeeds(const QStringList &command, QString *why)
{
    return netns::Run(command, why);
}

} // namespace

class tst_Capability : public QObject
{
    Q_OBJECT

    QString skip_;
    QTemporaryDir dir_;
    QString xdotool_, setpriv_, setcap_;
    QProcess xvfb_;
    QString display_;
    std::unique_ptr<QGuiApplication> app_;

    // The first visible window of the process, asked of the display every quarter second
    // until it shows or the process ends; empty after 60 s, which the sanitizers beside other
    // suites can come near.
    QString MappedWindow(qint64 pid, QProcess &program)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && program.state() == QProcess::Running) {
            QProcess search;
            search.start(xdotool_,
                         {u"search"_qs, u"--onlyvisible"_qs, u"--pid"_qs, QString::number(pid)});
            if (!search.waitForFinished(5000)) {
                search.kill();
                search.waitForFinished(1000);
            }
            const QString window =
                QString::fromLatin1(search.readAllStandardOutput()).split(u'\n')[0].trimmed();
            if (!window.isEmpty())
                return window;
            program.waitForFinished(250);
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0) {
            skip_ = u"the test must run as root: it gives a copy of the program the "
                    "capability and starts it as another user"_qs;
            return;
        }
        setcap_ = Tool(u"setcap"_qs);
        setpriv_ = Tool(u"setpriv"_qs);
        xdotool_ = Tool(u"xdotool"_qs);
        const QString xvfb = Tool(u"Xvfb"_qs);
        for (const auto &[path, what] :
             {std::pair{setcap_, "setcap (libcap2-bin)"}, std::pair{setpriv_, "setpriv"},
              std::pair{xdotool_, "xdotool"}, std::pair{xvfb, "Xvfb"}})
            if (path.isEmpty()) {
                skip_ = u"this machine lacks "_qs + QString::fromLatin1(what);
                return;
            }
        if (QString why = netns::EnterNamespace(); !why.isEmpty()) {
            skip_ = u"no network namespace: "_qs + why;
            return;
        }
        QString why;
        if (!Succeeds({u"ip"_qs, u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs}, &why)) {
            skip_ = why;
            return;
        }
        // Everything the other user reads or writes: the program's copies and its home.
        QVERIFY(dir_.isValid());
        QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
        for (const QString &copy : {u"granted"_qs, u"plain"_qs}) {
            QVERIFY(QFile::copy(QStringLiteral(QP_PROGRAM), dir_.filePath(copy)));
            QVERIFY(::chmod(QFile::encodeName(dir_.filePath(copy)).constData(), 0755) == 0);
        }
        if (!Succeeds({setcap_, u"cap_net_raw+ep"_qs, dir_.filePath(u"granted"_qs)}, &why)) {
            skip_ = u"the file system holds no capability: "_qs + why;
            return;
        }
        QVERIFY(QDir(dir_.path()).mkpath(u"home/run"_qs));
        for (const QString &sub : {u"home"_qs, u"home/run"_qs}) {
            const QByteArray path = QFile::encodeName(dir_.filePath(sub));
            QVERIFY(::chown(path.constData(), kNobody, kNobody) == 0);
            QVERIFY(::chmod(path.constData(), 0700) == 0);
        }

        // A display of the test's own, which tells its number once it listens.
        xvfb_.start(xvfb, {u"-displayfd"_qs, u"1"_qs, u"-nolisten"_qs, u"tcp"_qs, u"-screen"_qs,
                           u"0"_qs, u"800x600x24"_qs});
        QVERIFY2(xvfb_.waitForStarted(5000), qPrintable(xvfb_.errorString()));
        for (int i = 0; i < 100 && !xvfb_.canReadLine(); ++i)
            xvfb_.waitForReadyRead(100);
        display_ = u":"_qs + QString::fromLatin1(xvfb_.readLine().trimmed());
        QVERIFY2(display_.size() > 1, "Xvfb told no display number");
        qputenv("DISPLAY", display_.toLatin1()); // for xdotool
        // The test reads the clipboard there, as a client of the same display.
        static QByteArray displayArgument = display_.toLatin1();
        static int argc = 5;
        static char name[] = "tst_capability", platform[] = "-platform", xcb[] = "xcb",
                    option[] = "-display";
        static char *argv[] = {name, platform, xcb, option, displayArgument.data(), nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }

    void cleanupTestCase()
    {
        app_.reset();
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            if (!xvfb_.waitForFinished(5000))
                xvfb_.kill();
        }
    }

    // With the capability and the range closed, the program pings through the raw socket it
    // opened before giving the capability up, and holds none while it does; without the
    // capability it gets the designed general failure with its hint, never a success; with the
    // range open it takes the datagram kind and holds nothing either, capability or not.
    void pingsAsAnOrdinaryUser_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("socket"); // the table of the ICMP socket it holds
        QTest::newRow("the capability, the range closed")
            << u"granted"_qs << u"1 0"_qs << u"ip success"_qs << u"raw"_qs;
        QTest::newRow("no capability, the range closed")
            << u"plain"_qs << u"1 0"_qs << u"ip general failure"_qs << QString();
        QTest::newRow("the capability, the range open")
            << u"granted"_qs << u"0 2147483647"_qs << u"ip success"_qs << u"icmp"_qs;
        QTest::newRow("no capability, the range open")
            << u"plain"_qs << u"0 2147483647"_qs << u"ip success"_qs << u"icmp"_qs;
    }

    void pingsAsAnOrdinaryUser()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        QFETCH(QString, copy);
        QFETCH(QString, range);
        QFETCH(QString, status);
        QFETCH(QString, socket);
        QVERIFY(netns::WriteFile(u"/proc/sys/net/ipv4/ping_group_range"_qs, range.toLatin1()));

        QProcessEnvironment env;
        env.insert(u"PATH"_qs, u"/usr/bin:/bin"_qs);
        env.insert(u"LANG"_qs, u"C.UTF-8"_qs);
        env.insert(u"DISPLAY"_qs, display_);
        env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        env.insert(u"HOME"_qs, dir_.filePath(u"home"_qs));
        env.insert(u"XDG_RUNTIME_DIR"_qs, dir_.filePath(u"home/run"_qs));
        const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"ASAN_OPTIONS"_qs, u"UBSAN_OPTIONS"_qs})
            if (here.contains(name))
                env.insert(name, here.value(name));
        QProcess program;
        program.setProcessEnvironment(env);
        // setpriv gives up root's user, groups and capabilities, then starts the copy, which
        // gains from its file what the file grants: the capability, or nothing.
        program.start(setpriv_, {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs,
                                 u"--"_qs, dir_.filePath(copy), u"--"_qs, u"127.0.0.1"_qs});
        QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
        const qint64 pid = program.processId();
        auto stop = qScopeGuard([&] {
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished(5000);
        });

        // Its window, once mapped; then a few ticks. Each search is short and the program is
        // watched between them, so a program that died says so with what it printed.
        const QString window = MappedWindow(pid, program);
        QVERIFY2(!window.isEmpty(),
                 qPrintable(
                     u"no window of the program's within 60 s ("_qs +
                     (program.state() == QProcess::Running ? u"still running"_qs : u"it ended"_qs) +
                     u"): "_qs + QString::fromLocal8Bit(program.readAllStandardError())));
        QTest::qWait(2500);

        // While it pings: its user, and not one capability in any set that can act.
        const QMap<QString, QString> seen = Status(pid);
        QCOMPARE(seen.value(u"Uid"_qs).section(u'\t', 1, 1), QString::number(kNobody));
        QCOMPARE(seen.value(u"CapEff"_qs), u"0000000000000000"_qs);
        QCOMPARE(seen.value(u"CapPrm"_qs), u"0000000000000000"_qs);
        QCOMPARE(seen.value(u"CapInh"_qs), u"0000000000000000"_qs);
        QCOMPARE(seen.value(u"CapAmb"_qs), u"0000000000000000"_qs);
        qInfo("CapEff: %s, CapPrm: %s", qPrintable(seen.value(u"CapEff"_qs)),
              qPrintable(seen.value(u"CapPrm"_qs)));
        // The ICMP socket it pings through, seen from the kernel's side: the raw one it opened
        // before letting go, or a datagram one that needs nothing.
        const QSet<QString> held = ProcessSockets(pid);
        const bool holdsRaw = held.intersects(SocketInodes(u"raw"_qs));
        const bool holdsDatagram = held.intersects(SocketInodes(u"icmp"_qs));
        QCOMPARE(holdsRaw, socket == u"raw"_qs);
        QCOMPARE(holdsDatagram, socket == u"icmp"_qs);

        // The lines, as the user copies them.
        QGuiApplication::clipboard()->clear();
        QString why;
        QVERIFY2(Succeeds({xdotool_, u"mousemove"_qs, u"--window"_qs, window, u"60"_qs, u"100"_qs,
                           u"click"_qs, u"1"_qs, u"key"_qs, u"--clearmodifiers"_qs, u"ctrl+a"_qs,
                           u"ctrl+c"_qs},
                          &why),
                 qPrintable(why));
        QString copied;
        for (int i = 0; i < 200 && !copied.contains(u"Average"_qs); ++i) {
            QTest::qWait(100);
            copied = QGuiApplication::clipboard()->text();
        }
        const QStringList lines = copied.split(u'\n', Qt::SkipEmptyParts);
        int replies = 0;
        for (QString line : lines) {
            line = line.trimmed();
            if (!line.startsWith(u"Reply from 127.0.0.1\t"_qs))
                continue;
            ++replies;
            QVERIFY2(line.endsWith(u"\t[ "_qs + status + u" ]"_qs), qPrintable(line));
        }
        QVERIFY2(replies >= 2, qPrintable(copied));

        stop.dismiss();
        program.terminate();
        QVERIFY(program.waitForFinished(5000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        // The hint goes with the failure, and only with it.
        const bool hinted = errors.contains(u"no ICMP socket could be opened"_qs) &&
                            errors.contains(u"net.ipv4.ping_group_range"_qs);
        QVERIFY2(hinted == (status == u"ip general failure"_qs), qPrintable(errors));
    }
};

QTEST_APPLESS_MAIN(tst_Capability)

#include "tst_capability.moc"
