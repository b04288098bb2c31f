// Whatever is typed into the host box: the real window (offscreen) and the real sockets layer,
// the resolver faked, echoes real but allowed only to loopback. Each text gives the lookup's
// own message or a session, and no packet goes anywhere else.
#include "net/mdlPing.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <arpa/inet.h>

using namespace win32;

namespace {

// Hands on echoes to loopback (and to 0.0.0.0, which the library refuses without sending);
// anything else is noted and not sent.
class LoopbackOnly final : public IcmpApi
{
public:
    LoopbackOnly() : real_(InstallIcmpApi(this)) {}
    ~LoopbackOnly() override { InstallIcmpApi(real_); }
    std::vector<IPAddr> refused;

    HANDLE IcmpCreateFile() override { return real_->IcmpCreateFile(); }
    BOOL IcmpCloseHandle(HANDLE h) override { return real_->IcmpCloseHandle(h); }
    DWORD IcmpSendEcho(HANDLE h, IPAddr to, const void *data, WORD size,
                       const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                       DWORD timeout) override
    {
        if (to != 0 && (ntohl(to) >> 24) != 127) {
            refused.push_back(to);
            return 0;
        }
        return real_->IcmpSendEcho(h, to, data, size, options, reply, replySize, timeout);
    }

private:
    IcmpApi *real_;
};

const QString kNotResponding =
    u"Windows Sockets are not responding. Unable to successfully get Host Name."_qs;

} // namespace

class tst_HostText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QP_REQUIRE_ICMP(); }

    void typed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");   // empty: the lookup fails
        QTest::addColumn<QString>("resolved"); // what reaches the resolver; "-": nothing
        QTest::newRow("empty: this machine's name") << ""
                                                    << ""
                                                    << "workstation";
        QTest::newRow("blanks") << "   "
                                << ""
                                << "   ";
        QTest::newRow("10000 characters") << QString(10000, u'a') << ""
                                          << "-";
        QTest::newRow("control characters") << "\x01\x07\t\x1b[31m"
                                            << ""
                                            << "\x01\x07\t\x1b[31m";
        QTest::newRow("non-ASCII letters") << u"bücher.example"_qs << ""
                                           << "xn--bcher-kva.example";
        QTest::newRow("shell metacharacters") << "$(touch x); `id` | rm -rf ~ &"
                                              << ""
                                              << "$(touch x); `id` | rm -rf ~ &";
        QTest::newRow("format metacharacters") << "%s%n%x{0}"
                                               << ""
                                               << "%s%n%x{0}";
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << ""
                                    << "1.2.3.4.5";
        QTest::newRow("part above 255") << "256.1.1.1"
                                        << ""
                                        << "256.1.1.1";
        QTest::newRow("minus one") << "-1"
                                   << ""
                                   << "-1";
        QTest::newRow("dotted loopback") << "127.0.0.1"
                                         << "127.0.0.1"
                                         << "-";
        QTest::newRow("other loopback") << "127.3.2.1"
                                        << "127.3.2.1"
                                        << "-";
        QTest::newRow("a name the resolver knows") << "localhost"
                                                   << "127.0.0.1"
                                                   << "localhost";
        QTest::newRow("a name that resolves afar") << "far.example"
                                                   << "192.0.2.7"
                                                   << "far.example";
    }

    void typed()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QFETCH(QString, resolved);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes installedBoxes(boxes);
        fakes::FakeResolver resolver;
        resolver.lookup = fakes::KnownNames;
        fakes::InstalledResolver installedResolver(resolver);
        LoopbackOnly guard;
        mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;

        frmPing f;
        f.Form().Show();
        static_cast<QLineEdit *>(Widget(f.Text1))->setText(text);
        QCOMPARE(f.Text1.Text(), text.left(32767)); // a line edit's limit
        f.Command1_Click();
        f.Timer1_Timer();
        f.Timer1_Timer();

        // A session in every case: the lookup only says what failed.
        QCOMPARE(f.Command1.Caption(), QString("&Stop"));
        QCOMPARE(f.TargetAddress, target);
        QCOMPARE(f.List1.ListCount(), std::int16_t{2});
        if (resolved == "-")
            QVERIFY(resolver.queries.empty() || text.size() > 255);
        else
            QCOMPARE(resolver.queries, std::vector<std::string>{resolved.toStdString()});
        // A name IPv4 does not know is asked for an IPv6 address, the same text; a name it knows
        // never is.
        if (target.isEmpty() && resolved != "-")
            QCOMPARE(resolver.queries6, resolver.queries);
        else if (!target.isEmpty())
            QVERIFY(resolver.queries6.empty());
        const bool far = target == "192.0.2.7";
        if (target.isEmpty()) {
            QCOMPARE(boxes.boxes.size(), std::size_t{1});
            QCOMPARE(boxes.boxes[0].prompt, kNotResponding);
            QCOMPARE(f.List1.Item(1), QString("Reply from \t0 ms\t[ ip bad destination ]"));
        } else {
            QVERIFY(boxes.boxes.empty());
            if (!far)
                QVERIFY2(toolkit::ToQt(f.List1.Item(1)).endsWith("[ ip success ]"),
                         qPrintable(toolkit::ToQt(f.List1.Item(1))));
        }
        // Nothing left loopback; the one text that names a far address was stopped here.
        QCOMPARE(guard.refused.size(), std::size_t(far ? 2 : 0));
    }
};

QTEST_MAIN(tst_HostText)
#include "tst_hosttext.moc"
