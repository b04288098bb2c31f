/*
 * Checks mdlPing with fakes standing in for the message box, the sockets and the ICMP library, so
 * no packet is sent and no box opens. The conversions, dotted text to address and status to words,
 * are tested as plain functions. The sending tests script the fakes first, install them for the
 * length of one test, then compare the result, the reply record and the shared call log, where
 * calls and boxes stand in the order they happened. The log and the fakes outlive a single test,
 * so they are reset before each one.
 */
#include "net/mdlPing.h"
#include "net/numeric.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QTest>
#include <cstring>
#include <limits>

using fakes::CallLog;
// Test data columns travel through Qt's meta-type system, which has to know the enum before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(numeric::Failure)

namespace {

// Zeroes the whole record, text included. Status 0 means success, so a send that writes nothing
// into this record looks like a success unless SendEcho corrects it.
mdlPing::EchoReply FreshReply()
{
    mdlPing::EchoReply r;
    std::memset(&r, 0, sizeof r);
    return r;
}

QByteArray MemoryBytes(std::int32_t value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), 4);
}

} // namespace

class tst_mdlPing : public QObject
{
    Q_OBJECT

private:
    fakes::MessageRecorder boxes;
    fakes::FakeSockets sockets;
    fakes::FakeIcmp icmp;

private Q_SLOTS:
    // The boxes carry the application's title, which the window code sets for the program.
    void initTestCase() { toolkit::SetApplicationTitle(u"Ping"); }

    // Runs before every data row, not just every test function, so no script, box or log entry
    // leaks from one row into the next.
    void init()
    {
        CallLog().clear();
        boxes = {};
        sockets = {};
        icmp = {};
    }

    void dottedQuad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("memory");
        QTest::newRow("private") << "192.168.1.10" << QByteArray::fromHex("c0a8010a");
        QTest::newRow("loopback") << "127.0.0.1" << QByteArray::fromHex("7f000001");
        QTest::newRow("negative as signed") << "10.0.0.200" << QByteArray::fromHex("0a0000c8");
        // 300 is 0x12c, and only the low byte 0x2c is kept.
        QTest::newRow("part past 255 keeps its low bits")
            << "192.168.1.300" << QByteArray::fromHex("c0a8012c");
        // 2147483647 is 0x7fffffff, the largest signed 32-bit value; its low byte is ff. One more
        // is an overflow, as the failure rows show.
        QTest::newRow("largest part") << "2147483647.0.0.1" << QByteArray::fromHex("ff000001");
        QTest::newRow("blanks and sign") << " 1.+2.3 .4" << QByteArray::fromHex("01020304");
        // -1 has all bits set, so its low byte is ff as well.
        QTest::newRow("negative part") << "-1.0.0.1" << QByteArray::fromHex("ff000001");
        QTest::newRow("empty text") << "" << QByteArray(4, '\0');
        // With fewer than four parts the answer is 0 and the parts are not converted: "localhost"
        // would otherwise fail as a number, as "a.b.c.d" does.
        QTest::newRow("name without dots") << "localhost" << QByteArray(4, '\0');
        QTest::newRow("three parts") << "1.2.3" << QByteArray(4, '\0');
    }

    void dottedQuad()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, memory);
        QCOMPARE(MemoryBytes(mdlPing::DottedQuadToAddress(toolkit::FromQt(text))).toHex(),
                 memory.toHex());
    }

    void dottedQuadSignedValue()
    {
        QCOMPARE(mdlPing::DottedQuadToAddress(u"10.0.0.200"), -939524086);
    }

    // Three kinds of failure are told apart: too many parts is Range, a part that is not a number
    // is Type, and a number beyond 32 bits is Overflow.
    void dottedQuadFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<numeric::Failure>("failure");
        QTest::newRow("five parts") << "1.2.3.4.5" << numeric::Failure::Range;
        QTest::newRow("many dots") << "1.2.3.4.5.6.7" << numeric::Failure::Range;
        // The dot makes a fourth, empty part, so the text is converted and fails, whereas "1.2.3"
        // has three parts and quietly gives 0.
        QTest::newRow("trailing dot") << "1.2.3." << numeric::Failure::Type;
        QTest::newRow("empty part") << "1..3.4" << numeric::Failure::Type;
        QTest::newRow("letters") << "a.b.c.d" << numeric::Failure::Type;
        QTest::newRow("hex prefix") << "&H1.2.3.4" << numeric::Failure::Type;
        QTest::newRow("just past 32 bits") << "2147483648.0.0.1" << numeric::Failure::Overflow;
        QTest::newRow("very long part")
            << "1.2.3.99999999999999999999" << numeric::Failure::Overflow;
    }

    void dottedQuadFailures()
    {
        QFETCH(QString, text);
        QFETCH(numeric::Failure, failure);
        try {
            mdlPing::DottedQuadToAddress(toolkit::FromQt(text));
            QFAIL("no failure");
        } catch (const numeric::Error &e) {
            QCOMPARE(e.failure(), failure);
        }
    }

    void statusText_data()
    {
        // Every status the ICMP library names, and values on each side of them.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const QList<QPair<int, const char *>> named{
            {0, "ip success"},
            {255, "ping timeout"},
            {11001, "ip buf too_small"},
            {11002, "ip dest net unreachable"},
            {11003, "ip dest host unreachable"},
            {11004, "ip dest prot unreachable"},
            {11005, "ip dest port unreachable"},
            {11006, "ip no resources"},
            {11007, "ip bad option"},
            {11008, "ip hw_error"},
            {11009, "ip packet too_big"},
            {11010, "ip req timed out"},
            {11011, "ip bad req"},
            {11012, "ip bad route"},
            {11013, "ip ttl expired transit"},
            {11014, "ip ttl expired reassem"},
            {11015, "ip param_problem"},
            {11016, "ip source quench"},
            {11017, "ip option too_big"},
            {11018, "ip bad destination"},
            {11019, "ip addr deleted"},
            {11020, "ip spec mtu change"},
            {11021, "ip mtu_change"},
            {11022, "ip unload"},
            {11023, "ip addr added"},
            {11050, "ip general failure"},
            {11255, "ip pending"},
        };
        // Guards the table itself: a status dropped or added by accident stops the test here.
        QCOMPARE(named.size(), 27);
        for (const auto &[status, words] : named)
            QTest::addRow("%d", status) << status << u"[ "_qs + QLatin1StringView(words) + u" ]"_qs;
        // These sit next to the named values, inside the gaps between them and at the ends of the
        // type. -11010 is what SendEcho returns for a timeout; the words go by the positive status
        // in the record, so the negative one is unknown.
        for (int unknown :
             {1, 254, 256, 11000, 11024, 11049, 11051, 11254, 11256, 65535, -1, -11010,
              std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
            QTest::addRow("unknown %d", unknown) << unknown << "[ unknown  msg returned ]";
    }

    void statusText()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(mdlPing::EchoStatusText(status), text);
    }

    // The success path from end to end: one reply with status 0 after 23 ms, and that time becomes
    // the result.
    void sendEchoCalls()
    {
        icmp.scripts = {{1, true, 0, 23}};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        QCOMPARE(mdlPing::SendEcho(u"127.0.0.1", reply), 23);
        QCOMPARE(CallLog(),
                 (QStringList{"WSAStartup 0x0101", "IcmpCreateFile",
                              "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=255",
                              "IcmpCloseHandle ok", "WSACleanup"}));
        QCOMPARE(icmp.requestData.front(), std::string("Echo This"));
        QCOMPARE(reply.Status, 0);
        QCOMPARE(reply.RoundTripTime, 23);
        QCOMPARE(reply.DataSize, 9);
        // Each byte sent comes back as one 16-bit character, so 9 counts both the bytes and the
        // characters.
        QCOMPARE(QString::fromUtf16(reply.ReplyData, 9), QString("Echo This"));
        QCOMPARE(reply.ReplyData[9], u'\0');
        QVERIFY(boxes.boxes.empty());
    }

    // The result is the round trip time when the record's status ends as 0, otherwise that status
    // negated: 11010 gives -11010.
    void sendEchoResult_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("callerStatus");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("recordStatus");
        QTest::newRow("reply") << 1 << true << 0 << 0 << 7 << 0;
        QTest::newRow("timed out") << 0 << true << 11010 << 0 << -11010 << 11010;
        // Nothing written and a status 0 would read as success: it reads as a general failure.
        QTest::newRow("nothing written, fresh record") << 0 << false << 0 << 0 << -11050 << 11050;
        // SendEcho cannot tell a status left by the caller from one the library wrote, so 42 comes
        // back as -42. Callers should pass a cleared record.
        QTest::newRow("nothing written, caller's status") << 0 << false << 0 << 42 << -42 << 42;
    }

    void sendEchoResult()
    {
        QFETCH(int, count);
        QFETCH(bool, writes);
        QFETCH(int, status);
        QFETCH(int, callerStatus);
        QFETCH(int, result);
        QFETCH(int, recordStatus);
        fakes::EchoScript script;
        script.count = win32::DWORD(count);
        script.writes = writes;
        script.status = status;
        // For a failed echo the fake is to write the status and leave the other fields alone,
        // which the last check of this test relies on.
        script.statusOnly = status != 0;
        script.roundTripTime = 7;
        icmp.scripts = {script};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        reply.Status = callerStatus;
        // Differs from the scripted 7, so a field left alone can be told from one filled in.
        reply.RoundTripTime = 99;
        QCOMPARE(mdlPing::SendEcho(u"10.1.2.3", reply), result);
        QCOMPARE(reply.Status, recordStatus);
        if (!writes || status != 0)
            QCOMPARE(reply.RoundTripTime, 99); // fields not written keep the caller's values
    }

    // The address is converted before anything else happens. Five parts make that throw, so no
    // call is logged, nothing needs undoing, and the marks put in the record are still there.
    void unconvertibleAddressTouchesNothing()
    {
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        reply.Status = 5;
        reply.ReplyData[0] = u'x';
        QVERIFY_THROWS_EXCEPTION(numeric::Error, mdlPing::SendEcho(u"1.2.3.4.5", reply));
        QVERIFY(CallLog().isEmpty());
        QCOMPARE(reply.Status, 5);
        QCOMPARE(reply.ReplyData[0], u'x');
    }

    // Empty text becomes address 0 and is still handed to the ICMP library. SendEcho has no check
    // of its own here; refusing a zero destination is left to the library.
    void fewerPartsStillSendToZero()
    {
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        mdlPing::SendEcho(u"", reply);
        QCOMPARE(icmp.destinations, std::vector<win32::IPAddr>{0});
    }

    // The granted version holds the major number in its low byte and the minor in its high byte,
    // so 0x0001 is 1.0 and 0x0101 is 1.1. Rows that start well expect no box, and their message
    // and style go unused.
    void startupProblems_data()
    {
        QTest::addColumn<int>("startup");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("maxSockets");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("style");
        QTest::newRow("refused") << 10091 << 0x0101 << 1 << false
                                 << "Windows Sockets for 32 bit Windows environments is not "
                                    "successfully responding."
                                 << 0;
        QTest::newRow("version 1.0") << 0 << 0x0001 << 1 << false
                                     << "Windows Sockets Version 1.0 is not supported by Windows "
                                        "Sockets for 32 bit Windows environments."
                                     << 48;
        // Both checks would fail here; only the first may speak, so that the user gets one box and
        // not two.
        QTest::newRow("version 1.0 and no sockets: version told first")
            << 0 << 0x0001 << 0 << false
            << "Windows Sockets Version 1.0 is not supported by Windows Sockets for 32 bit "
               "Windows environments."
            << 48;
        QTest::newRow("no sockets") << 0 << 0x0101 << 0 << false
                                    << "This application requires a minimum of 1 supported "
                                       "sockets."
                                    << 48;
        QTest::newRow("1.1") << 0 << 0x0101 << 1 << true << QString() << 0;
        QTest::newRow("2.2") << 0 << 0x0202 << 32767 << true << QString() << 0;
    }

    void startupProblems()
    {
        QFETCH(int, startup);
        QFETCH(int, version);
        QFETCH(int, maxSockets);
        QFETCH(bool, started);
        QFETCH(QString, message);
        QFETCH(int, style);
        sockets.startupResult = startup;
        sockets.grantedVersion = win32::WORD(version);
        sockets.maxSockets = win32::WORD(maxSockets);
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        QCOMPARE(mdlPing::StartSockets(), started);
        QCOMPARE(boxes.boxes.size(), std::size_t(started ? 0 : 1));
        if (!started) {
            QCOMPARE(boxes.boxes[0].prompt, message);
            QCOMPARE(boxes.boxes[0].style, style);
            // The title comes from initTestCase, not from the text that StartSockets passes on.
            QCOMPARE(boxes.boxes[0].title, QString("Ping"));
        }
        // StartSockets does not clean up after itself, even when it turns down a version that
        // WSAStartup granted. That is left to StopSockets, which SendEcho calls in either case.
        QVERIFY(!CallLog().contains("WSACleanup"));
    }

    // A refused start-up is reported but does not stop the echo, and the clean-up runs all the
    // same. It fails in turn, so the user sees two boxes, one before the echo and one after the
    // handle is closed.
    void failedStartupStillSends()
    {
        sockets.startupResult = 10091;
        sockets.cleanupResults = {win32::SOCKET_ERROR};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        mdlPing::SendEcho(u"127.0.0.1", reply);
        QCOMPARE(CallLog(),
                 (QStringList{"WSAStartup 0x0101",
                              "MsgBox 0: Windows Sockets for 32 bit Windows environments is not "
                              "successfully responding.",
                              "IcmpCreateFile",
                              "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=255",
                              "IcmpCloseHandle ok", "WSACleanup",
                              "MsgBox 48: Windows Sockets error -1 occurred in Cleanup."}));
    }

    // The number in the box is the value WSACleanup returned, here 10093.
    void stopSocketsShowsTheReturnedValue()
    {
        sockets.cleanupResults = {10093};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        QVERIFY(!mdlPing::StopSockets());
        QCOMPARE(boxes.boxes.at(0).prompt,
                 QString("Windows Sockets error 10093 occurred in Cleanup."));
        // The one scripted failure is used up, so this call succeeds: StopSockets does not
        // remember an earlier failure.
        QVERIFY(mdlPing::StopSockets());
    }
};

QTEST_GUILESS_MAIN(tst_mdlPing)
#include "tst_mdlping.moc"
