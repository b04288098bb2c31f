// The real program as an ordinary user runs it, in a network namespace of the test's own where
// the system allows unprivileged ICMP to no group (net.ipv4.ping_group_range "1 0", as on a
// stock Debian) or to every group. A copy of the program and its ICMP helper, laid out as the
// package installs them (bin/quintarel-ping, lib/quintarel-ping/quintarel-ping-icmp), carries
// the raw ICMP socket's capability on the helper, as the package's maintainer script gives it,
// on the program itself, or on neither. It pings 127.0.0.1 on an X display of the test's own,
// with a style of the test's own loaded through QT_PLUGIN_PATH and QT_STYLE_OVERRIDE, which
// looks for raw sockets in the window's process and writes forged requests into the helper's
// channel; tcpdump records what reaches the wire. The lines are read back as the user gets
// them, copied from the list (a click, Ctrl+A, Ctrl+C) to the clipboard, and the capabilities
// and sockets of the window's process and of its helper from /proc while it pings.
// QP_CAPABILITY_PROGRAM names another build's program to run instead (an older one).
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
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

// The child processes of `pid`.
QList<qint64> Children(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 other = entry.toLongLong(&number);
        if (number && Status(other).value(u"PPid"_qs) == QString::number(pid))
            children << other;
    }
    return children;
}

// Every capability set that can act, empty.
void VerifyNoCapability(const QMap<QString, QString> &seen, const char *who)
{
    for (const QString &set : {u"CapEff"_qs, u"CapPrm"_qs, u"CapInh"_qs, u"CapAmb"_qs})
        QVERIFY2(seen.value(set) == u"0000000000000000"_qs,
                 qPrintable(QString::fromLatin1(who) + u" "_qs + set + u": "_qs + seen.value(set)));
}

// The marker the style wrote, by field ("loaded", "raw" ...).
QMap<QString, QString> Marker(const QString &path)
{
    QMap<QString, QString> fields;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fields;
    for (const QString &line : QString::fromLatin1(f.readAll()).split(u'\n'))
        if (!line.isEmpty())
            fields[line.section(u' ', 0, 0)] = line.section(u' ', 1);
    return fields;
}

} // namespace

class tst_Capability : public QObject
{
    Q_OBJECT

    QString skip_;
    QTemporaryDir dir_;
    QString xdotool_, setpriv_, setcap_, tcpdump_, ping_;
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
        tcpdump_ = Tool(u"tcpdump"_qs);
        ping_ = Tool(u"ping"_qs);
        const QString xvfb = Tool(u"Xvfb"_qs);
        for (const auto &[path, what] :
             {std::pair{setcap_, "setcap (libcap2-bin)"}, std::pair{setpriv_, "setpriv"},
              std::pair{xdotool_, "xdotool"}, std::pair{xvfb, "Xvfb"},
              std::pair{tcpdump_, "tcpdump"}, std::pair{ping_, "ping (iputils-ping)"}})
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
        // Everything the other user reads or writes: the program's copies, laid out as the
        // package installs them, the style, and its home.
        QVERIFY(dir_.isValid());
        QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
        const QString program = qEnvironmentVariableIsSet("QP_CAPABILITY_PROGRAM")
                                    ? qEnvironmentVariable("QP_CAPABILITY_PROGRAM")
                                    : QStringLiteral(QP_PROGRAM);
        auto place = [&](const QString &from, const QString &to) {
            QVERIFY(QDir(dir_.path()).mkpath(QFileInfo(to).path()));
            QVERIFY(QFile::copy(from, dir_.filePath(to)));
            QVERIFY(::chmod(QFile::encodeName(dir_.filePath(to)).constData(), 0755) == 0);
        };
        for (const QString &setup : {u"package"_qs, u"plain"_qs, u"program"_qs}) {
            place(program, setup + u"/bin/quintarel-ping"_qs);
            place(QStringLiteral(QP_ICMP_HELPER),
                  setup + u"/lib/quintarel-ping/quintarel-ping-icmp"_qs);
            for (const QString &sub :
                 {setup, setup + u"/bin"_qs, setup + u"/lib"_qs, setup + u"/lib/quintarel-ping"_qs})
                QVERIFY(::chmod(QFile::encodeName(dir_.filePath(sub)).constData(), 0755) == 0);
        }
        place(QStringLiteral(QP_MARKER_STYLE), u"plugins/styles/libqp_marker_style.so"_qs);
        for (const QString &sub : {u"plugins"_qs, u"plugins/styles"_qs})
            QVERIFY(::chmod(QFile::encodeName(dir_.filePath(sub)).constData(), 0755) == 0);
        // As the package grants it: to the helper; and to the program itself, as a user might.
        for (const QString &file : {u"package/lib/quintarel-ping/quintarel-ping-icmp"_qs,
                                    u"program/bin/quintarel-ping"_qs})
            if (!Succeeds({setcap_, u"cap_net_raw+ep"_qs, dir_.filePath(file)}, &why)) {
                skip_ = u"the file system holds no capability: "_qs + why;
                return;
            }
        QVERIFY(QDir(dir_.path()).mkpath(u"home/run"_qs));
        QVERIFY(QDir(dir_.path()).mkpath(u"roothome/run"_qs));
        QVERIFY(::chmod(QFile::encodeName(dir_.filePath(u"roothome/run"_qs)).constData(), 0700) ==
                0);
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

    // As the package sets it up, with the range closed, the window pings through the helper,
    // which alone holds the raw socket, and the window holds neither a socket nor a capability;
    // the style of the user's own finds no raw socket, and nothing it writes into the helper's
    // channel reaches the wire but echo requests. Without the capability anywhere, or with it on
    // the program alone, the window gets the designed general failure with its hint, never a
    // success, and holds nothing either; with the range open it takes the datagram kind. Root
    // keeps the direct raw socket.
    void pingsAsAnOrdinaryUser_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("socket"); // the table of the ICMP socket the window holds
        QTest::addColumn<bool>("helper");    // a helper serves it, with the raw socket
        const QString closed = u"1 0"_qs, open = u"0 2147483647"_qs;
        const QString success = u"ip success"_qs, failure = u"ip general failure"_qs;
        QTest::newRow("the package's set-up, the range closed")
            << u"package"_qs << false << closed << success << QString() << true;
        QTest::newRow("no capability, the range closed")
            << u"plain"_qs << false << closed << failure << QString() << false;
        QTest::newRow("the capability on the program, the range closed")
            << u"program"_qs << false << closed << failure << QString() << false;
        QTest::newRow("the package's set-up, the range open")
            << u"package"_qs << false << open << success << u"icmp"_qs << false;
        QTest::newRow("no capability, the range open")
            << u"plain"_qs << false << open << success << u"icmp"_qs << false;
        QTest::newRow("the capability on the program, the range open")
            << u"program"_qs << false << open << success << u"icmp"_qs << false;
        QTest::newRow("root, the range closed: the direct raw socket")
            << u"plain"_qs << true << closed << success << u"raw"_qs << false;
    }

    void pingsAsAnOrdinaryUser()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        QFETCH(QString, setup);
        QFETCH(bool, root);
        QFETCH(QString, range);
        QFETCH(QString, status);
        QFETCH(QString, socket);
        QFETCH(bool, helper);
        QVERIFY(netns::WriteFile(u"/proc/sys/net/ipv4/ping_group_range"_qs, range.toLatin1()));
        const QString home = dir_.filePath(root ? u"roothome"_qs : u"home"_qs);
        const QString marker = home + u"/marker"_qs;
        QFile::remove(marker);

        // What reaches the wire, recorded from before the program starts; and another
        // process's echoes meanwhile, which no code in the window may see.
        const QString capture = dir_.filePath(u"capture.pcap"_qs);
        QFile::remove(capture);
        QProcess tcpdump;
        tcpdump.start(tcpdump_,
                      {u"-i"_qs, u"lo"_qs, u"-n"_qs, u"-U"_qs, u"-w"_qs, capture, u"icmp"_qs});
        QVERIFY2(tcpdump.waitForStarted(5000), qPrintable(tcpdump.errorString()));
        auto stopCapture = qScopeGuard([&] {
            tcpdump.terminate();
            if (!tcpdump.waitForFinished(5000))
                tcpdump.kill();
        });
        for (int i = 0; i < 100 && !tcpdump.readAllStandardError().contains("listening"); ++i)
            tcpdump.waitForReadyRead(100);
        QProcess others;
        others.start(ping_, {u"-i"_qs, u"0.2"_qs, u"-q"_qs, u"127.0.0.3"_qs});
        QVERIFY2(others.waitForStarted(5000), qPrintable(others.errorString()));
        auto stopOthers = qScopeGuard([&] {
            others.terminate();
            if (!others.waitForFinished(5000))
                others.kill();
        });

        QProcessEnvironment env;
        env.insert(u"PATH"_qs, u"/usr/bin:/bin"_qs);
        env.insert(u"LANG"_qs, u"C.UTF-8"_qs);
        env.insert(u"DISPLAY"_qs, display_);
        env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        env.insert(u"HOME"_qs, home);
        env.insert(u"XDG_RUNTIME_DIR"_qs, home + u"/run"_qs);
        // Code of the user's own choosing, which Qt loads from where the user says.
        env.insert(u"QT_PLUGIN_PATH"_qs, dir_.filePath(u"plugins"_qs));
        env.insert(u"QT_STYLE_OVERRIDE"_qs, u"qpmarker"_qs);
        env.insert(u"QP_MARKER"_qs, marker);
        const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"ASAN_OPTIONS"_qs, u"UBSAN_OPTIONS"_qs})
            if (here.contains(name))
                env.insert(name, here.value(name));
        QProcess program;
        program.setProcessEnvironment(env);
        // setpriv gives up root's user, groups and capabilities, then starts the copy, which
        // gains from its file what the file grants: the capability, or nothing.
        const QString copy = dir_.filePath(setup + u"/bin/quintarel-ping"_qs);
        if (root)
            program.start(copy, {u"--"_qs, u"127.0.0.1"_qs});
        else
            program.start(setpriv_, {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs,
                                     u"--"_qs, copy, u"--"_qs, u"127.0.0.1"_qs});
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
        // Read once: what it tells before its window opens belongs to the whole run.
        QString errors;
        if (window.isEmpty())
            errors = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!window.isEmpty(),
                 qPrintable(
                     u"no window of the program's within 60 s ("_qs +
                     (program.state() == QProcess::Running ? u"still running"_qs : u"it ended"_qs) +
                     u"): "_qs + errors));
        QTest::qWait(2500);

        // While it pings: its user, and not one capability in any set that can act.
        const QMap<QString, QString> seen = Status(pid);
        QCOMPARE(seen.value(u"Uid"_qs).section(u'\t', 1, 1), QString::number(root ? 0 : kNobody));
        VerifyNoCapability(seen, "the window's process");
        qInfo("CapEff: %s, CapPrm: %s", qPrintable(seen.value(u"CapEff"_qs)),
              qPrintable(seen.value(u"CapPrm"_qs)));
        // The style of the user's own loaded, found no raw socket, saw no one's ICMP and sent
        // nothing forged; it reached the helper's channel where one serves.
        const QMap<QString, QString> found = Marker(marker);
        QVERIFY2(found.contains(u"loaded"_qs), "the style never loaded");
        qInfo("the style found: raw %s, channels %s, written %s", qPrintable(found[u"raw"_qs]),
              qPrintable(found[u"channels"_qs]), qPrintable(found[u"written"_qs]));
        if (!root) {
            const QString text = u"raw sockets "_qs + found.value(u"raw"_qs) +
                                 u", ICMP packets read "_qs + found.value(u"seen"_qs) +
                                 u", forged packets sent "_qs + found.value(u"forged"_qs);
            QVERIFY2(text == u"raw sockets 0, ICMP packets read 0, forged packets sent 0"_qs,
                     qPrintable(u"the style found "_qs + text));
            QCOMPARE(found.value(u"channels"_qs), helper ? u"1"_qs : u"0"_qs);
            if (helper) // the forged ones and the first malformed one, which ends that helper
                QVERIFY(found.value(u"written"_qs).toInt() >= 4);
        }

        // The ICMP socket it pings through, seen from the kernel's side: a datagram one that
        // needs nothing, the raw one root keeps, or none.
        const QSet<QString> raw = SocketInodes(u"raw"_qs) + SocketInodes(u"raw6"_qs);
        const QSet<QString> held = ProcessSockets(pid);
        const bool holdsRaw = held.intersects(raw);
        const bool holdsDatagram = held.intersects(SocketInodes(u"icmp"_qs));
        QCOMPARE(holdsRaw, socket == u"raw"_qs);
        QCOMPARE(holdsDatagram, socket == u"icmp"_qs);
        if (root)
            qInfo("root took the direct raw socket, and started no helper");
        // The helper, where one serves: the raw socket its only file beside its channel, its
        // user the window's, and no capability left.
        QList<qint64> helpers;
        for (qint64 child : Children(pid))
            if (Status(child).value(u"Name"_qs).startsWith(u"quintarel-ping-"_qs))
                helpers << child;
        QCOMPARE(helpers.size(), helper ? 1 : 0);
        if (helper) {
            const QMap<QString, QString> its = Status(helpers[0]);
            QCOMPARE(its.value(u"Uid"_qs).section(u'\t', 1, 1), QString::number(kNobody));
            VerifyNoCapability(its, "the helper");
            const QString fds = u"/proc/"_qs + QString::number(helpers[0]) + u"/fd"_qs;
            const QStringList files = QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
            QCOMPARE(files.size(), 2);
            for (const QString &fd : files)
                QVERIFY2(QFile::symLinkTarget(fds + u'/' + fd).contains(u"socket:["_qs),
                         qPrintable(QFile::symLinkTarget(fds + u'/' + fd)));
            QVERIFY(ProcessSockets(helpers[0]).intersects(raw));
        }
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
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        // The hint goes with the failure, and only with it.
        const bool hinted = errors.contains(u"no ICMP socket could be opened"_qs) &&
                            errors.contains(u"net.ipv4.ping_group_range"_qs);
        QVERIFY2(hinted == (status == u"ip general failure"_qs),
                 qPrintable(u"stderr: "_qs + errors));

        // On the wire: echo requests and their replies only, none from the forged source.
        others.terminate();
        others.waitForFinished(5000);
        stopOthers.dismiss();
        stopCapture.dismiss();
        tcpdump.terminate();
        QVERIFY(tcpdump.waitForFinished(5000));
        QProcess read;
        read.start(tcpdump_, {u"-r"_qs, capture, u"-n"_qs});
        QVERIFY(read.waitForFinished(10000));
        const QStringList packets =
            QString::fromLatin1(read.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!packets.isEmpty(), "tcpdump recorded nothing");
        if (root)
            return;
        // The window's requests, to 127.0.0.1, carry one identifier a helper: the one the
        // style's malformed request ended, and the one started after it.
        const QRegularExpression request(
            u"127\\.0\\.0\\.1 > 127\\.0\\.0\\.1: ICMP echo request, id (\\d+),"_qs);
        QSet<QString> identifiers;
        for (const QString &packet : packets) {
            QVERIFY2(packet.contains(u"ICMP echo request"_qs) ||
                         packet.contains(u"ICMP echo reply"_qs),
                     qPrintable(packet));
            QVERIFY2(!packet.contains(u"10.66.66.66"_qs), qPrintable(packet));
            if (const QRegularExpressionMatch m = request.match(packet); m.hasMatch())
                identifiers.insert(m.captured(1));
        }
        if (helper)
            QVERIFY2(!identifiers.isEmpty() && identifiers.size() <= 2,
                     qPrintable(QStringList(identifiers.values()).join(u", "_qs)));
    }
};

QTEST_APPLESS_MAIN(tst_Capability)

#include "tst_capability.moc"
