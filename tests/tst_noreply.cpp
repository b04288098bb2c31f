// An echo that got no reply never reads as success, also when the library left the record
// unwritten and told the reason only in its last error.
#include "net/mdlPing.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QTest>
#include <cstring>
#include <optional>

using fakes::CallLog;
Q_DECLARE_METATYPE(std::optional<win32::DWORD>)

class tst_noReply : public QObject
{
    Q_OBJECT

private:
    fakes::MessageRecorder boxes;
    fakes::FakeSockets sockets;
    fakes::FakeIcmp icmp;

private Q_SLOTS:
    void init()
    {
        CallLog().clear();
        boxes = {};
        sockets = {};
        icmp = {};
    }

    void sendEcho_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<int>("writtenStatus");
        QTest::addColumn<std::optional<win32::DWORD>>("libraryError"); // nullopt: not set
        QTest::addColumn<int>("errorBefore"); // the thread's last error before SendEcho
        QTest::addColumn<int>("callerStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");

        using Error = std::optional<win32::DWORD>;
        const Error none;
        // The record left as it was: the last error decides.
        QTest::newRow("no host, 1214")
            << 0 << false << 0 << Error(1214) << 0 << 0 << 11018 << -11018;
        QTest::newRow("no permission, 5")
            << 0 << false << 0 << Error(5) << 0 << 0 << 11050 << -11050;
        QTest::newRow("invalid handle, 87")
            << 0 << false << 0 << Error(87) << 0 << 0 << 11050 << -11050;
        QTest::newRow("other error")
            << 0 << false << 0 << Error(10050) << 0 << 0 << 11050 << -11050;
        QTest::newRow("no error said") << 0 << false << 0 << none << 0 << 0 << 11050 << -11050;
        // A 1214 of an earlier call is not this echo's reason.
        QTest::newRow("stale 1214") << 0 << false << 0 << none << 1214 << 0 << 11050 << -11050;
        // A status 0 written with no reply is no success either.
        QTest::newRow("status 0 written, no reply")
            << 0 << true << 0 << Error(1214) << 0 << 0 << 11018 << -11018;

        // What the library or the caller put there stands.
        QTest::newRow("timed out, 1214 said")
            << 0 << true << 11010 << Error(1214) << 0 << 0 << 11010 << -11010;
        QTest::newRow("caller's status, unwritten")
            << 0 << false << 0 << Error(1214) << 0 << 42 << 42 << -42;
        QTest::newRow("reply, 1214 stale") << 1 << true << 0 << none << 1214 << 0 << 0 << 7;
        QTest::newRow("reply, 1214 said") << 1 << true << 0 << Error(1214) << 0 << 0 << 0 << 7;
    }

    void sendEcho()
    {
        QFETCH(int, count);
        QFETCH(bool, writes);
        QFETCH(int, writtenStatus);
        QFETCH(std::optional<win32::DWORD>, libraryError);
        QFETCH(int, errorBefore);
        QFETCH(int, callerStatus);
        QFETCH(int, status);
        QFETCH(int, result);

        fakes::EchoScript script;
        script.count = win32::DWORD(count);
        script.writes = writes;
        script.status = writtenStatus;
        script.statusOnly = writtenStatus != 0;
        script.roundTripTime = 7;
        script.lastError = libraryError;
        icmp.scripts = {script};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);

        mdlPing::EchoReply reply;
        std::memset(&reply, 0, sizeof reply);
        reply.Status = callerStatus;
        reply.RoundTripTime = 99;
        win32::SetLastError(win32::DWORD(errorBefore));
        QCOMPARE(mdlPing::SendEcho(u"0.0.0.0", reply), result);
        QCOMPARE(reply.Status, status);
        if (count == 0)
            QVERIFY(mdlPing::EchoStatusText(reply.Status) != u"[ ip success ]"_qs);
        if (!writes)
            QCOMPARE(reply.RoundTripTime, 99); // of the fields left unwritten, only Status changes
        // The echo's calls are the same as ever: the mend adds none of the sockets or ICMP.
        QCOMPARE(CallLog(),
                 (QStringList{"WSAStartup 0x0101", "IcmpCreateFile",
                              "IcmpSendEcho ok 00000000 size=9 options=null reply=278 timeout=255",
                              "IcmpCloseHandle ok", "WSACleanup"}));
        QVERIFY(boxes.boxes.empty());
    }

    // The status words the user then sees.
    void statusWords_data()
    {
        QTest::addColumn<win32::DWORD>("libraryError");
        QTest::addColumn<QString>("words");
        QTest::newRow("1214") << win32::DWORD(1214) << "[ ip bad destination ]";
        QTest::newRow("5") << win32::DWORD(5) << "[ ip general failure ]";
    }

    void statusWords()
    {
        QFETCH(win32::DWORD, libraryError);
        QFETCH(QString, words);
        fakes::EchoScript script;
        script.count = 0;
        script.writes = false;
        script.lastError = libraryError;
        icmp.scripts = {script};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        mdlPing::EchoReply reply;
        std::memset(&reply, 0, sizeof reply);
        mdlPing::SendEcho(u"0.0.0.0", reply);
        QCOMPARE(mdlPing::EchoStatusText(reply.Status), words);
    }
};

QTEST_GUILESS_MAIN(tst_noReply)
#include "tst_noreply.moc"
