// The real sockets layer, with the system resolver faked except for localhost and dotted text.
#include "platform/win32/kernel32.h"
#include "platform/win32/resolver_linux.h"
#include "platform/win32/winsock.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QTest>
#include <cerrno>
#include <netdb.h>
#include <thread>

using namespace win32;
using fakes::CallLog;

namespace {

// Address bytes of entry's n-th address, as text.
QString Address(const win32::hostent *e, int n)
{
    // The fields of a hostent hold 32-bit tokens, not pointers, so both the list and each entry in
    // it go through ResolvePtr32. A token resolves only on the thread that made it, so this must
    // run on the thread that called gethostbyname.
    auto *list = static_cast<PTR32 *>(ResolvePtr32(e->h_addr_list));
    auto *bytes = static_cast<unsigned char *>(ResolvePtr32(list[n]));
    // The list ends with a zero token, which resolves to null: asking for the entry just past the
    // last address gives an empty string. A larger n would read beyond the list.
    if (!bytes)
        return {};
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

int AddressCount(const win32::hostent *e)
{
    // Counts the tokens before the zero that ends the list. The entry must have a list, since the
    // resolved pointer is read without a check.
    auto *list = static_cast<PTR32 *>(ResolvePtr32(e->h_addr_list));
    int n = 0;
    while (list[n])
        ++n;
    return n;
}

LookupResult Found(std::vector<std::array<BYTE, 4>> addresses)
{
    // The error fields keep their defaults, which gethostbyname takes as a lookup that succeeded.
    LookupResult r;
    r.addresses = std::move(addresses);
    return r;
}

// Leaves the layer with no start-up outstanding, whatever a test did.
void DrainStartups()
{
    // Each successful call takes back one start-up. The loop ends at the call that finds none
    // left, and that call sets the last error to WSANOTINITIALISED.
    while (WSACleanup() == 0) {
    }
}

} // namespace

// Qt Test runs each slot as a test, once for each row where a slot of the same name ending in
// _data supplies rows, and calls init before every run.
class tst_Winsock : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests: each sets the answers it wants here, installs the object for its own
    // scope, and afterwards reads from it which names were asked for.
    fakes::FakeResolver resolver;

private Q_SLOTS:
    // A failed QCOMPARE or QVERIFY returns from its test at once and skips the WSACleanup at the
    // end, so start-ups are drained here, before a test, and not left to the test before.
    void init()
    {
        CallLog().clear();
        resolver = {};
        DrainStartups();
        // Must follow DrainStartups, whose last WSACleanup fails and leaves an error behind.
        WSASetLastError(0);
    }

    void startupFillsTheRecord()
    {
        WSADATA data{};
        QCOMPARE(WSAStartup(0x0101, &data), 0);
        QCOMPARE(data.wVersion, WORD{0x0101});
        QCOMPARE(data.iMaxSockets, WORD{32767});
        QVERIFY(data.szDescription[0] != '\0');
        QCOMPARE(WSACleanup(), 0);
    }

    void startupVersions_data()
    {
        // The low byte of a version is the major number and the high byte the minor one: 0x0001 is
        // 1.0 and 0x0900 is 0.9. A request above 1.1 is granted 1.1, while one below 1.0 is
        // refused.
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("granted");
        QTest::newRow("1.1") << 0x0101 << 0 << 0x0101;
        QTest::newRow("1.0") << 0x0001 << 0 << 0x0001;
        QTest::newRow("2.2 gets 1.1") << 0x0202 << 0 << 0x0101;
        QTest::newRow("0.9 refused") << 0x0900 << WSAVERNOTSUPPORTED << 0;
    }

    void startupVersions()
    {
        QFETCH(int, requested);
        QFETCH(int, result);
        QFETCH(int, granted);
        WSADATA data{};
        QCOMPARE(WSAStartup(WORD(requested), &data), result);
        // The granted version is compared only after a success. A refused row goes straight to the
        // clean-up below, which must find nothing to undo.
        if (result == 0) {
            QCOMPARE(int(data.wVersion), granted);
            QCOMPARE(WSACleanup(), 0);
        }
        QCOMPARE(WSACleanup(), SOCKET_ERROR); // a refused start-up counts for nothing
    }

    void startupsAreCounted()
    {
        WSADATA data{};
        QCOMPARE(WSAStartup(0x0101, &data), 0);
        QCOMPARE(WSAStartup(0x0101, &data), 0);
        QCOMPARE(WSACleanup(), 0);
        QCOMPARE(WSACleanup(), 0);
        QCOMPARE(WSACleanup(), SOCKET_ERROR);
        QCOMPARE(WSAGetLastError(), WSANOTINITIALISED);
    }

    void callsBeforeStartup()
    {
        // Even dotted text, which needs no lookup, is refused without a start-up, so the start-up
        // check comes before the name is looked at.
        char name[256];
        QCOMPARE(win32::gethostname(name, sizeof name), SOCKET_ERROR);
        QCOMPARE(WSAGetLastError(), WSANOTINITIALISED);
        // Cleared so that the check after gethostbyname can't pass on the error gethostname left.
        WSASetLastError(0);
        QCOMPARE(win32::gethostbyname("127.0.0.1"), nullptr);
        QCOMPARE(WSAGetLastError(), WSANOTINITIALISED);
    }

    void hostName()
    {
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        char name[256];
        QCOMPARE(win32::gethostname(name, 256), 0);
        QCOMPARE(QString(name), QString("workstation"));
        // "workstation" takes 12 bytes with its terminator, so a buffer of 4 must be refused with
        // WSAEFAULT.
        char small[4];
        QCOMPARE(win32::gethostname(small, 4), SOCKET_ERROR);
        QCOMPARE(WSAGetLastError(), WSAEFAULT);
        WSACleanup();
    }

    void dottedTextNeedsNoLookup()
    {
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        win32::hostent *e = win32::gethostbyname("192.168.0.1");
        QVERIFY(e);
        QCOMPARE(e->h_length, short{4});
        QCOMPARE(e->h_addrtype, kAddressFamilyInet);
        QCOMPARE(Address(e, 0), QString("192.168.0.1"));
        QCOMPARE(QString(static_cast<char *>(ResolvePtr32(e->h_name))), QString("192.168.0.1"));
        QVERIFY(resolver.queries.empty());
        WSACleanup();
    }

    void namesGoToTheResolver_data()
    {
        // The second column is what the resolver must be asked for: an empty name becomes this
        // machine's own name, a name outside ASCII its xn-- form, and blanks are passed on
        // untrimmed.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << QByteArray("pinged.example") << "pinged.example";
        QTest::newRow("empty is this machine") << QByteArray("") << "workstation";
        QTest::newRow("internationalised")
            << QString::fromUtf8("bücher.example").toUtf8() << "xn--bcher-kva.example";
        QTest::newRow("blanks kept") << QByteArray(" pinged ") << " pinged ";
    }

    void namesGoToTheResolver()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, query);
        // Answers every name alike, so the rows differ only in the query. Two addresses show that
        // the order of the answer is kept and that the list is ended properly.
        resolver.lookup = [](const std::string &) { return Found({{10, 0, 0, 1}, {10, 0, 0, 2}}); };
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        win32::hostent *e = win32::gethostbyname(name.constData());
        QVERIFY(e);
        QCOMPARE(resolver.queries, std::vector<std::string>{query.toStdString()});
        QCOMPARE(AddressCount(e), 2);
        QCOMPARE(Address(e, 0), QString("10.0.0.1"));
        QCOMPARE(Address(e, 1), QString("10.0.0.2"));
        WSACleanup();
    }

    void lookupErrors_data()
    {
        // sysErrno counts only beside EAI_SYSTEM: there ENOMEM becomes WSAENOBUFS and EIO becomes
        // WSANO_RECOVERY, which is also the result for a code not known.
        QTest::addColumn<int>("gai");
        QTest::addColumn<int>("sysErrno");
        QTest::addColumn<int>("wsa");
        QTest::newRow("no name") << EAI_NONAME << 0 << WSAHOST_NOT_FOUND;
        QTest::newRow("try again") << EAI_AGAIN << 0 << WSATRY_AGAIN;
        QTest::newRow("fail") << EAI_FAIL << 0 << WSANO_RECOVERY;
        QTest::newRow("no data") << EAI_NODATA << 0 << WSANO_DATA;
        QTest::newRow("no IPv4 address") << EAI_ADDRFAMILY << 0 << WSANO_DATA;
        QTest::newRow("memory") << EAI_MEMORY << 0 << WSAENOBUFS;
        QTest::newRow("system, no memory") << EAI_SYSTEM << ENOMEM << WSAENOBUFS;
        QTest::newRow("system, other") << EAI_SYSTEM << EIO << WSANO_RECOVERY;
        QTest::newRow("unknown") << -12345 << 0 << WSANO_RECOVERY;
    }

    void lookupErrors()
    {
        QFETCH(int, gai);
        QFETCH(int, sysErrno);
        QFETCH(int, wsa);
        // The mapping is checked by itself first, then through gethostbyname, so a failure shows
        // which of the two is wrong.
        QCOMPARE(WsaErrorFromLookup(gai, sysErrno), wsa);

        // Holds references to this function's locals, which is sound only because init replaces
        // the resolver before another test can call it.
        resolver.lookup = [&](const std::string &) {
            LookupResult r;
            r.gaiError = gai;
            r.sysErrno = sysErrno;
            return r;
        };
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        QCOMPARE(win32::gethostbyname("pinged.example"), nullptr);
        QCOMPARE(WSAGetLastError(), wsa);
        QCOMPARE(WSACleanup(), 0);
        QCOMPARE(WSAGetLastError(), wsa); // a clean-up leaves the error being reported
    }

    void thisMachineUnknown()
    {
        // An empty name needs the host name first. When that fails, its errno is reported as a
        // system error would be, EIO as WSANO_RECOVERY, and no query is made.
        resolver.hostNameErrno = EIO;
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        QCOMPARE(win32::gethostbyname(""), nullptr);
        QCOMPARE(WSAGetLastError(), WSANO_RECOVERY);
        QVERIFY(resolver.queries.empty());
        WSACleanup();
    }

    void noAddressIsNoData()
    {
        // A default result carries no error and no address. It must not come back as an entry with
        // an empty list.
        resolver.lookup = [](const std::string &) { return LookupResult{}; };
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        QCOMPARE(win32::gethostbyname("pinged.example"), nullptr);
        QCOMPARE(WSAGetLastError(), WSANO_DATA);
        WSACleanup();
    }

    void lastErrorIsPerThread()
    {
        WSASetLastError(11001);
        int seen = -1;
        std::thread other([&] {
            seen = WSAGetLastError();
            WSASetLastError(10093);
        });
        // Joined before seen is read, as reading it while the other thread may still write would
        // be a data race.
        other.join();
        QCOMPARE(seen, 0);
        QCOMPARE(WSAGetLastError(), 11001);
    }

    void entryIsPerThreadAndLastsUntilTheNextCall()
    {
        fakes::InstalledResolver r(resolver);
        WSADATA data{};
        WSAStartup(0x0101, &data);
        win32::hostent *mine = win32::gethostbyname("10.0.0.1");
        win32::hostent copy;
        RtlMoveMemory(&copy, mine, sizeof copy);
        QString theirs;
        // The address is turned into text on the other thread, because its tokens mean nothing on
        // this one. The start-up made here serves that thread too.
        std::thread other([&] { theirs = Address(win32::gethostbyname("10.0.0.2"), 0); });
        other.join();
        QCOMPARE(theirs, QString("10.0.0.2"));
        QCOMPARE(Address(mine, 0), QString("10.0.0.1"));
        win32::gethostbyname("10.0.0.3");
        QCOMPARE(Address(mine, 0), QString("10.0.0.3")); // the same storage, now the next answer
        WSACleanup();
    }

    void pointerTokens()
    {
        int a = 1, b = 2;
        // Tokens come from a table kept for each thread, with zero reserved for null.
        PTR32 ta = MakePtr32(&a);
        QCOMPARE(MakePtr32(nullptr), PTR32{0});
        QCOMPARE(ResolvePtr32(0), nullptr);
        QCOMPARE(ResolvePtr32(ta), static_cast<void *>(&a));
        void *elsewhere = &b;
        std::thread other([&] { elsewhere = ResolvePtr32(ta); });
        other.join();
        QCOMPARE(elsewhere, nullptr); // a token means something on its own thread only
        // Old tokens are given up as new ones are made: after 5000 more, the first no longer
        // resolves. Code that keeps a token for long can't count on it.
        for (int i = 0; i < 5000; ++i)
            MakePtr32(&b);
        QCOMPARE(ResolvePtr32(ta), nullptr); // long recycled
    }

    void realLocalhost()
    {
        // No fake is installed here, so the name goes to the system's resolver.
        WSADATA data{};
        WSAStartup(0x0101, &data);
        win32::hostent *e = win32::gethostbyname("localhost");
        if (!e)
            QP_SKIP_OR_FAIL(
                QString("localhost does not resolve here (error %1)").arg(WSAGetLastError()));
        QVERIFY(Address(e, 0).startsWith("127."));
        WSACleanup();
    }
};

// Runs the tests without a GUI application. The moc output is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Winsock)
#include "tst_winsock_linux.moc"
