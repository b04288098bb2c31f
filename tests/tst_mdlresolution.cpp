/*
 * Runs mdlResolution::ResolveHostAddress against fake sockets and a recording message box, and
 * compares the returned address text with the one expected. A test sets the answers it needs in
 * the sockets member, installs both fakes through local objects, then makes the call. Library
 * calls and box texts land in one shared CallLog, so a single list comparison in failurePaths
 * checks their order as well as their presence. Because that log and the two members outlast a
 * single row, init resets them all before each one. The byte helpers are tested apart from this,
 * with the same words given to mdlResolution and mdlPing.
 */
#include "net/mdlPing.h"
#include "net/mdlResolution.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QTest>

using fakes::CallLog;

class tst_mdlResolution : public QObject
{
    Q_OBJECT

private:
    fakes::MessageRecorder boxes;
    fakes::FakeSockets sockets;

    // A failing QCOMPARE returns only from this helper, not from the calling test, so it is called
    // last there. With no boxes recorded the loop checks nothing; a missing box is caught by the
    // log comparison instead.
    void CheckBoxesArePlain()
    {
        for (auto const &b : boxes.boxes) {
            QCOMPARE(b.style, toolkit::vbOKOnly);
            QCOMPARE(b.title, QStringLiteral("Ping"));
        }
    }

private Q_SLOTS:
    // The boxes carry the application's title, which the window code sets for the program.
    void initTestCase() { toolkit::SetApplicationTitle(u"Ping"); }

    void init()
    {
        CallLog().clear();
        boxes = {};
        sockets = {};
        // The optional has three cases: a list with addresses is a normal answer, an empty list is
        // an entry without an address, and a reset optional is a failed lookup.
        sockets.addresses = std::vector<std::vector<win32::BYTE>>{{192, 168, 0, 1}};
    }

    void failurePaths_data()
    {
        QTest::addColumn<int>("startup");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("maxSockets");
        QTest::addColumn<int>("hostNameError"); // 0: gethostname succeeds
        QTest::addColumn<bool>("resolves");
        QTest::addColumn<QList<int>>("cleanups");
        QTest::addColumn<QStringList>("log");
        // QString() compares equal to an empty string, so the failure rows accept either.
        QTest::addColumn<QString>("result");

        const QString start = "WSAStartup 0x0101", name = "gethostname 256",
                      lookup = "gethostbyname [pinged.example]", cleanup = "WSACleanup";
        const QString noHost = "Unable to successfully get Host Name.";
        // A refused startup leaves nothing to undo, so this is the one failure row whose log has
        // no WSACleanup.
        QTest::newRow("startup refused")
            << 10091 << 0x0101 << 32767 << 0 << true << QList<int>{}
            << QStringList{start, "MsgBox 0: The 32-bit Windows Socket is not responding."}
            << QString();
        QTest::newRow("no sockets")
            << 0 << 0x0101 << 0 << 0 << true << QList<int>{}
            << QStringList{start,
                           "MsgBox 0: This application requires a minimum of 1 "
                           "supported sockets.",
                           cleanup}
            << QString();
        // Both checks would fail here, yet one box is expected: the socket count is tested first
        // and ends the attempt.
        QTest::newRow("no sockets, old version: count told first")
            << 0 << 0x0001 << 0 << 0 << true << QList<int>{}
            << QStringList{start,
                           "MsgBox 0: This application requires a minimum of 1 "
                           "supported sockets.",
                           cleanup}
            << QString();
        // The low byte is the major version and the high byte the minor: 0x0001 reads as 1.0, and
        // 0x0900 in the next row as 0.9. One socket is just enough to get past the count check.
        QTest::newRow("version 1.0")
            << 0 << 0x0001 << 1 << 0 << true << QList<int>{}
            << QStringList{start,
                           "MsgBox 0: Sockets version 1.0 is not supported by 32-bit Windows "
                           "Sockets.",
                           cleanup}
            << QString();
        QTest::newRow("version 0.9")
            << 0 << 0x0900 << 1 << 0 << true << QList<int>{}
            << QStringList{start,
                           "MsgBox 0: Sockets version 0.9 is not supported by 32-bit Windows "
                           "Sockets.",
                           cleanup}
            << QString();
        // The two blanks before 10093 are intended: a positive number keeps a blank in the place
        // of its sign, while -5 in the next row has only one blank before it. The error is fetched
        // before the box and the clean-up.
        QTest::newRow("host name fails")
            << 0 << 0x0101 << 32767 << 10093 << true << QList<int>{}
            << QStringList{start, name, "WSAGetLastError",
                           "MsgBox 0: Windows Sockets error  10093 has occurred. " + noHost,
                           cleanup}
            << QString();
        QTest::newRow("host name fails, negative error")
            << 0 << 0x0101 << 32767 << -5 << true << QList<int>{}
            << QStringList{start, name, "WSAGetLastError",
                           "MsgBox 0: Windows Sockets error -5 has occurred. " + noHost, cleanup}
            << QString();
        // Unlike the host name failure, a failed lookup does not ask for WSAGetLastError, and its
        // box gives no number.
        QTest::newRow("lookup fails")
            << 0 << 0x0101 << 32767 << 0 << false << QList<int>{}
            << QStringList{start, name, lookup,
                           "MsgBox 0: Windows Sockets are not responding. " + noHost, cleanup}
            << QString();
        QTest::newRow("lookup fails, then clean-up")
            << 0 << 0x0101 << 32767 << 0 << false << QList<int>{-1}
            << QStringList{start,   name,
                           lookup,  "MsgBox 0: Windows Sockets are not responding. " + noHost,
                           cleanup, "MsgBox 0: Socket error occurred in Cleanup."}
            << QString();
        QTest::newRow("resolved") << 0 << 0x0101 << 32767 << 0 << true << QList<int>{}
                                  << QStringList{start, name, lookup, cleanup}
                                  << QString("192.168.0.1");
        // A clean-up that fails after a good lookup adds a box but must not lose the address
        // already found.
        QTest::newRow("resolved, clean-up fails")
            << 0 << 0x0101 << 32767 << 0 << true << QList<int>{-1}
            << QStringList{start, name, lookup, cleanup,
                           "MsgBox 0: Socket error occurred in Cleanup."}
            << QString("192.168.0.1");
    }

    void failurePaths()
    {
        QFETCH(int, startup);
        QFETCH(int, version);
        QFETCH(int, maxSockets);
        QFETCH(int, hostNameError);
        QFETCH(bool, resolves);
        QFETCH(QList<int>, cleanups);
        QFETCH(QStringList, log);
        QFETCH(QString, result);

        sockets.startupResult = startup;
        sockets.grantedVersion = win32::WORD(version);
        sockets.maxSockets = win32::WORD(maxSockets);
        if (hostNameError) {
            sockets.hostNameResult = win32::SOCKET_ERROR;
            sockets.hostNameError = hostNameError;
        }
        if (!resolves)
            sockets.addresses.reset();
        sockets.cleanupResults.assign(cleanups.begin(), cleanups.end());

        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        QCOMPARE(mdlResolution::ResolveHostAddress(u"pinged.example"), result);
        // Comparing the whole list also catches an extra call, a repeated one or a changed order.
        QCOMPARE(CallLog(), log);
        CheckBoxesArePlain();
    }

    // Again the low byte is the major version, so 0x0201 is 1.2 and 0x0002 is 2.0.
    void acceptedVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("1.1") << 0x0101;
        QTest::newRow("1.2") << 0x0201;
        QTest::newRow("2.0") << 0x0002;
        QTest::newRow("2.2") << 0x0202;
    }

    void acceptedVersions()
    {
        QFETCH(int, version);
        sockets.grantedVersion = win32::WORD(version);
        sockets.maxSockets = 1;
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        QCOMPARE(mdlResolution::ResolveHostAddress(u"h"), QString("192.168.0.1"));
        QVERIFY(boxes.boxes.empty());
    }

    void addressText_data()
    {
        QTest::addColumn<QList<QList<int>>>("addresses");
        QTest::addColumn<QString>("text");
        QTest::newRow("private") << QList<QList<int>>{{192, 168, 0, 1}} << "192.168.0.1";
        // Covers both ends of a byte; read as signed, 255 would come out as -1.
        QTest::newRow("0 and 255") << QList<QList<int>>{{0, 255, 10, 7}} << "0.255.10.7";
        QTest::newRow("first of several")
            << QList<QList<int>>{{10, 1, 2, 3}, {10, 9, 9, 9}} << "10.1.2.3";
        QTest::newRow("loopback") << QList<QList<int>>{{127, 0, 0, 1}} << "127.0.0.1";
    }

    void addressText()
    {
        QFETCH(QList<QList<int>>, addresses);
        QFETCH(QString, text);
        std::vector<std::vector<win32::BYTE>> list;
        // The test columns hold int, so each address is narrowed to BYTE here, element by element.
        for (auto const &a : addresses)
            list.emplace_back(a.begin(), a.end());
        sockets.addresses = list;
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        QCOMPARE(mdlResolution::ResolveHostAddress(u"h"), text);
    }

    // The host text must reach the lookup as typed: blanks are not trimmed, and an empty or dotted
    // text is looked up like a name.
    void hostTextPassesUnchanged_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("blanks") << "  localhost ";
        QTest::newRow("empty") << "";
        QTest::newRow("dotted") << "10.0.0.1";
        QTest::newRow("non-ASCII") << QString::fromUtf8("bücher.example");
    }

    void hostTextPassesUnchanged()
    {
        QFETCH(QString, host);
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        mdlResolution::ResolveHostAddress(toolkit::FromQt(host));
        // The size is checked first because a failing QCOMPARE returns, which keeps front() from
        // running on an empty list.
        QCOMPARE(sockets.lookedUp.size(), std::size_t{1});
        QCOMPARE(QString::fromUtf8(sockets.lookedUp.front()), host);
    }

    // The lookup itself succeeds here but its list is empty; the user must see the same box as for
    // a failed lookup, and the clean-up must still run.
    void entryWithoutAddressIsALookupFailure()
    {
        sockets.addresses = std::vector<std::vector<win32::BYTE>>{};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        QCOMPARE(mdlResolution::ResolveHostAddress(u"h"), QString());
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QVERIFY(boxes.boxes[0].prompt.startsWith("Windows Sockets are not responding."));
        QCOMPARE(CallLog().last(), QString("WSACleanup"));
    }

    void byteHelpers_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("low");
        QTest::newRow("0x0101") << 0x0101 << 1 << 1;
        QTest::newRow("0x0001") << 0x0001 << 0 << 1;
        QTest::newRow("0x0A02") << 0x0A02 << 10 << 2;
        // The negative rows fix the rounding of the high byte: it fits a division by 256 truncated
        // toward zero, then masked to 8 bits. So -1 gives 0, and -257 gives -1 and thus 255, where
        // an arithmetic shift would give 255 and 254.
        QTest::newRow("-1") << -1 << 0 << 255;
        QTest::newRow("-257") << -257 << 255 << 255;
        QTest::newRow("-32768") << -32768 << 128 << 0;
    }

    void byteHelpers()
    {
        QFETCH(int, word);
        QFETCH(int, high);
        QFETCH(int, low);
        auto w = static_cast<std::int16_t>(word);
        QCOMPARE(mdlResolution::HighByte(w), high);
        QCOMPARE(mdlResolution::LowByte(w), low);
        QCOMPARE(mdlPing::HighByte(w), high);
        QCOMPARE(mdlPing::LowByte(w), low);
    }
};

QTEST_GUILESS_MAIN(tst_mdlResolution)
#include "tst_mdlresolution.moc"
