// The network module's echo over scripted sockets and ICMP: the address text, the status words,
// the calls an echo makes and the start-up and clean-up messages.
#include "net/mdlPing.h"
#include "net/numeric.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using fakes::CallLog;

namespace {

// Zeroes the whole record by bytes. Status 0 reads as success, so a test that expects a failure
// also proves that the echo wrote its status over this start value.
mdlPing::EchoReply FreshReply()
{
    mdlPing::EchoReply r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// The address as it lies in memory, in hex.
std::string MemoryHex(std::int32_t value)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    // Eight hex digits and the terminator.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return hex;
}

using Log = std::vector<std::string>;

// The tests share the fixture's boxes, sockets and icmp: a test sets what each is to answer, then
// reads what each recorded. Calls and message boxes go into one CallLog, so their order among each
// other can be checked. Tests that run many rows call Reset between them.
class MdlPing : public fakes::NetworkFixture
{
};

// Texts that convert without a failure, including odd ones. Text of fewer than four parts gives
// address 0 instead of failing, while a part outside 0 to 255 is cut to its low eight bits.
TEST_F(MdlPing, DottedQuad)
{
    struct Row {
        const char *name;
        const char16_t *text;
        const char *memory;
    };
    // The expected bytes follow from the low eight bits of each part: 300 is 0x12c and leaves 2c,
    // 2147483647 is 0x7fffffff and leaves ff, -1 leaves ff. 999999999 is 0x3b9ac9ff and 1000000000
    // is 0x3b9aca00, so the two digit-reading ways must give ff and 00.
    const Row rows[] = {
        {"private", u"192.168.1.10", "c0a8010a"},
        {"loopback", u"127.0.0.1", "7f000001"},
        {"negative as signed", u"10.0.0.200", "0a0000c8"},
        {"part past 255 keeps its low bits", u"192.168.1.300", "c0a8012c"},
        {"largest part", u"2147483647.0.0.1", "ff000001"},
        // Plain digits are read straight from the text up to nine a part, longer ones the
        // general way: both give the same.
        {"nine digits", u"999999999.1.2.3", "ff010203"},
        {"ten digits", u"1000000000.1.2.3", "00010203"},
        {"leading zeros", u"010.001.000.255", "0a0100ff"},
        {"blanks and sign", u" 1.+2.3 .4", "01020304"},
        {"negative part", u"-1.0.0.1", "ff000001"},
        {"empty text", u"", "00000000"},
        {"name without dots", u"localhost", "00000000"},
        {"three parts", u"1.2.3", "00000000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compared as bytes in memory because the ICMP call takes the address in network order;
        // the integer itself looks reversed on a little-endian machine.
        EXPECT_EQ(MemoryHex(mdlPing::DottedQuadToAddress(row.text)), row.memory);
    }
}

// The same address as a plain number: the bytes 0a 00 00 c8 read little-endian are 0xc800000a, or
// 3355443210, which as a signed 32-bit value is 3355443210 - 4294967296 = -939524086. The last
// part lands in the top byte, so a last part of 128 or more makes the result negative.
TEST_F(MdlPing, DottedQuadSignedValue)
{
    EXPECT_EQ(mdlPing::DottedQuadToAddress(u"10.0.0.200"), -939524086);
}

// The three kinds of failure: Range for more than four parts, Type for a part that is empty or no
// decimal number, Overflow for a part beyond a signed 32-bit value.
TEST_F(MdlPing, DottedQuadFailures)
{
    struct Row {
        const char *name;
        const char16_t *text;
        numeric::Failure failure;
    };
    // Which failure wins matters where a text has two faults: "1.2.3.4." has an empty fifth part
    // and is told as Range, while "1.2.3." has an empty fourth part and is told as Type.
    // 2147483648 is one past the largest part the DottedQuad test accepts.
    const Row rows[] = {
        {"five parts", u"1.2.3.4.5", numeric::Failure::Range},
        {"many dots", u"1.2.3.4.5.6.7", numeric::Failure::Range},
        {"dot after four parts", u"1.2.3.4.", numeric::Failure::Range},
        {"empty first part", u".2.3.4", numeric::Failure::Type},
        {"trailing dot", u"1.2.3.", numeric::Failure::Type},
        {"empty part", u"1..3.4", numeric::Failure::Type},
        {"letters", u"a.b.c.d", numeric::Failure::Type},
        {"hex prefix", u"&H1.2.3.4", numeric::Failure::Type},
        {"just past 32 bits", u"2147483648.0.0.1", numeric::Failure::Overflow},
        {"very long part", u"1.2.3.99999999999999999999", numeric::Failure::Overflow},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            mdlPing::DottedQuadToAddress(row.text);
            // Without this a text that converted quietly would pass, since the check of the
            // failure's kind runs only inside the catch.
            ADD_FAILURE() << "no failure";
        } catch (const numeric::Error &e) {
            EXPECT_EQ(e.failure(), row.failure);
        }
    }
}

TEST_F(MdlPing, StatusText)
{
    // Every status the ICMP library names, and values on each side of them.
    struct Named {
        int status;
        const char16_t *words;
    };
    // The words keep their uneven underscores and blanks exactly as EchoStatusText gives them;
    // they are text the user sees, so tidying one here means changing what the window shows.
    const std::vector<Named> named{
        {0, u"ip success"},
        {255, u"ping timeout"},
        {11001, u"ip buf too_small"},
        {11002, u"ip dest net unreachable"},
        {11003, u"ip dest host unreachable"},
        {11004, u"ip dest prot unreachable"},
        {11005, u"ip dest port unreachable"},
        {11006, u"ip no resources"},
        {11007, u"ip bad option"},
        {11008, u"ip hw_error"},
        {11009, u"ip packet too_big"},
        {11010, u"ip req timed out"},
        {11011, u"ip bad req"},
        {11012, u"ip bad route"},
        {11013, u"ip ttl expired transit"},
        {11014, u"ip ttl expired reassem"},
        {11015, u"ip param_problem"},
        {11016, u"ip source quench"},
        {11017, u"ip option too_big"},
        {11018, u"ip bad destination"},
        {11019, u"ip addr deleted"},
        {11020, u"ip spec mtu change"},
        {11021, u"ip mtu_change"},
        {11022, u"ip unload"},
        {11023, u"ip addr added"},
        {11050, u"ip general failure"},
        {11255, u"ip pending"},
    };
    // Two low values, the run of 23 from 11001 to 11023, then 11050 and 11255 make 27. The count
    // catches a row dropped by mistake, which the loop below would not notice.
    ASSERT_EQ(named.size(), 27u);
    for (const Named &n : named) {
        SCOPED_TRACE(std::to_string(n.status));
        EXPECT_EQ(mdlPing::EchoStatusText(n.status), u"[ " + qp::Text(n.words) + u" ]");
    }
    // The neighbours of each named value or run, so a range check off by one shows up. -11010 is
    // there because SendEcho returns a loss as its negated status: that result passed on without
    // turning its sign back must not read as a time-out. The smallest int has no positive
    // counterpart, so code that negates or subtracts has to cope with it.
    for (int unknown : {1, 254, 256, 11000, 11024, 11049, 11051, 11254, 11256, 65535, -1, -11010,
                        std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE("unknown " + std::to_string(unknown));
        EXPECT_EQ(mdlPing::EchoStatusText(unknown), u"[ unknown  msg returned ]");
    }
}

// One plain IPv4 echo from end to end. The exact log holds the order: sockets start before the
// handle is made, and the handle is closed before the sockets are cleaned up.
TEST_F(MdlPing, SendEchoCalls)
{
    // The last two numbers are the status and the round-trip time that the checks below expect
    // back in the record.
    icmp.scripts = {{1, true, 0, 23}};
    // The guards are named locals so that they live until the end of the test; an unnamed
    // temporary would be gone before SendEcho runs.
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    auto reply = FreshReply();
    EXPECT_EQ(mdlPing::SendEcho(u"127.0.0.1", reply), 23);
    EXPECT_EQ(CallLog(), (Log{"WSAStartup 0x0101", "IcmpCreateFile",
                              "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=255",
                              "IcmpCloseHandle ok", "WSACleanup"}));
    // An assertion that stops the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(icmp.requestData.empty());
    EXPECT_EQ(icmp.requestData.front(), std::string("Echo This"));
    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(reply.RoundTripTime, 23);
    EXPECT_EQ(reply.DataSize, 9);
    // ReplyData holds 16-bit units, so each echoed byte is compared as one widened character.
    EXPECT_EQ(std::u16string(reply.ReplyData, 9), u"Echo This");
    EXPECT_EQ(reply.ReplyData[9], u'\0');
    EXPECT_TRUE(boxes.boxes.empty());
}

// An IPv6 address goes over ICMPv6: the same start-up, data, time-out and clean-up, the
// destination's bytes and zone as the text gives them, from any source.
TEST_F(MdlPing, SendEcho6Calls)
{
    // The time differs from the IPv4 test's 23, so the two paths cannot be mistaken for each
    // other.
    icmp.scripts = {{1, true, 0, 17}};
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    auto reply = FreshReply();
    EXPECT_EQ(mdlPing::SendEcho(u"fe80::a:1%4", reply), 17);
    // The ICMPv6 record takes 36 bytes where IPv4's takes 28, hence 286 with the same 250 bytes
    // for data. "ok6" shows that the handle closed is the one Icmp6CreateFile gave.
    EXPECT_EQ(CallLog(), (Log{"WSAStartup 0x0101", "Icmp6CreateFile",
                              "Icmp6SendEcho2 ok event=null apc=null source=any size=9 "
                              "options=null reply=286 timeout=255",
                              "IcmpCloseHandle ok6", "WSACleanup"}));
    ASSERT_EQ(icmp.destinations6.size(), 1u);
    const win32::SOCKADDR_IN6 &to = icmp.destinations6[0];
    EXPECT_EQ(to.sin6_family, win32::kAddressFamilyInet6);
    // The last two groups, a and 1, are the 16-bit values 000a and 0001 in network order, so 0a
    // stands at index 13 and 01 at index 15; the "::" fills the zeros before them.
    const win32::BYTE expected[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1};
    EXPECT_EQ(std::memcmp(to.sin6_addr, expected, 16), 0);
    // The zone after the % travels in the scope id and not in the address bytes, so it needs a
    // check of its own.
    EXPECT_EQ(to.sin6_scope_id, 4u);
    EXPECT_EQ(to.sin6_port, 0);
    EXPECT_EQ(icmp.requestData.front(), std::string("Echo This"));
    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(reply.RoundTripTime, 17);
    EXPECT_EQ(std::u16string(reply.ReplyData, 9), u"Echo This");
    EXPECT_TRUE(boxes.boxes.empty());
}

// What each outcome of the ICMPv6 call gives the line: the status of a written record, and for
// a record never written (a system without the calls, as Wine is) a failure, never a success.
TEST_F(MdlPing, Echo6Outcomes)
{
    struct Row {
        const char *name;
        fakes::EchoScript script;
        bool handleFails;
        std::int32_t result;
        const char16_t *words;
    };
    // Scripts a call that returns no replies and leaves the record alone, so that the last error
    // is the only sign of what happened.
    auto unwritten = [](win32::DWORD error) {
        fakes::EchoScript s;
        s.count = 0;
        s.writes = false;
        s.lastError = error;
        return s;
    };
    // A written record's status comes back negated: IP_DEST_NO_ROUTE gives -11002 and takes the
    // words of IPv4's status of that number. With no record the error chooses the status:
    // ERROR_INVALID_NETNAME becomes 11018, and a call that is not implemented becomes 11050,
    // whether or not a handle could be made.
    const std::vector<Row> rows{
        {"answer", fakes::Reply(0, 3), false, 3, u"[ ip success ]"},
        {"no route", fakes::Reply(win32::IP_DEST_NO_ROUTE, 0), false, -11002,
         u"[ ip dest net unreachable ]"},
        {"address unreachable", fakes::Reply(win32::IP_DEST_ADDR_UNREACHABLE, 0), false, -11003,
         u"[ ip dest host unreachable ]"},
        {"prohibited", fakes::Reply(win32::IP_DEST_PROHIBITED, 0), false, -11004,
         u"[ ip dest prot unreachable ]"},
        {"hop limit", fakes::Reply(win32::IP_HOP_LIMIT_EXCEEDED, 0), false, -11013,
         u"[ ip ttl expired transit ]"},
        {"timed out", fakes::Reply(win32::IP_REQ_TIMED_OUT, 0), false, -11010,
         u"[ ip req timed out ]"},
        {"system without the calls", unwritten(win32::ERROR_CALL_NOT_IMPLEMENTED), false, -11050,
         u"[ ip general failure ]"},
        {"no handle either", unwritten(win32::ERROR_CALL_NOT_IMPLEMENTED), true, -11050,
         u"[ ip general failure ]"},
        {"no such host", unwritten(win32::ERROR_INVALID_NETNAME), false, -11018,
         u"[ ip bad destination ]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Reset comes before the row's own settings, so that the failing handle of one row is not
        // carried into the next.
        Reset();
        icmp.scripts = {row.script};
        if (row.handleFails) {
            icmp.handle6 = win32::INVALID_HANDLE_VALUE;
            icmp.create6Error = win32::ERROR_CALL_NOT_IMPLEMENTED;
        }
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        EXPECT_EQ(mdlPing::SendEcho(u"2001:db8::1", reply), row.result);
        // The record started with status 0, which would read as "ip success"; the words are right
        // only if SendEcho filled in the failure itself when the layer wrote nothing.
        EXPECT_EQ(mdlPing::EchoStatusText(reply.Status), row.words);
        EXPECT_TRUE(boxes.boxes.empty());
        // The sockets are cleaned up on each path, even when no ICMPv6 handle could be opened.
        EXPECT_EQ(CallLog().back(), "WSACleanup");
    }
}

// What the socket would otherwise decide, decided once for every system and socket kind: an
// IPv4-mapped address is pinged as its IPv4 address (its zone means nothing there), and an
// address that needs a zone and has none is a bad destination at once, with nothing started or
// sent. The same addresses with a zone, or of a wider scope, go over ICMPv6 as they stand.
TEST_F(MdlPing, MappedAndZonelessAddresses)
{
    // This logged line does not name the destination, so it is the same for each ICMPv6 row; the
    // scope is checked apart from it.
    const char *const sent6 = "Icmp6SendEcho2 ok event=null apc=null source=any size=9 "
                              "options=null reply=286 timeout=255";
    struct Row {
        const char *name;
        const char16_t *address;
        std::int32_t result;
        Log calls;
        win32::DWORD scope; // of the ICMPv6 destination, where one is sent
    };
    const std::vector<Row> rows{
        {"mapped loopback",
         u"::ffff:127.0.0.1",
         7,
         {"WSAStartup 0x0101", "IcmpCreateFile",
          "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=255",
          "IcmpCloseHandle ok", "WSACleanup"},
         0},
        {"mapped, with a zone",
         u"::ffff:192.0.2.1%3",
         7,
         {"WSAStartup 0x0101", "IcmpCreateFile",
          "IcmpSendEcho ok 010200c0 size=9 options=null reply=278 timeout=255",
          "IcmpCloseHandle ok", "WSACleanup"},
         0},
        {"link-local without a zone", u"fe80::1", -11018, {}, 0},
        {"interface-local multicast without a zone", u"ff01::1", -11018, {}, 0},
        {"link-local multicast without a zone", u"ff02::1", -11018, {}, 0},
        {"link-local multicast with its zone",
         u"ff02::1%2",
         7,
         {"WSAStartup 0x0101", "Icmp6CreateFile", sent6, "IcmpCloseHandle ok6", "WSACleanup"},
         2},
        {"global multicast, by route",
         u"ff0e::1",
         7,
         {"WSAStartup 0x0101", "Icmp6CreateFile", sent6, "IcmpCloseHandle ok6", "WSACleanup"},
         0},
        {"IPv4-compatible is IPv6",
         u"::7f00:1",
         7,
         {"WSAStartup 0x0101", "Icmp6CreateFile", sent6, "IcmpCloseHandle ok6", "WSACleanup"},
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The whole log is compared for each row, so it has to start empty each time.
        Reset();
        icmp.scripts = {fakes::Reply(0, 7)};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        auto reply = FreshReply();
        reply.Status = 0; // a record that reads as success until the echo says otherwise
        // A refused address must also clear the time: 99 left standing would look like a measured
        // one.
        reply.RoundTripTime = 99;
        EXPECT_EQ(mdlPing::SendEcho(row.address, reply), row.result);
        EXPECT_EQ(CallLog(), row.calls);
        EXPECT_TRUE(boxes.boxes.empty());
        // A negative result marks the refused rows. Result and record must agree, -11018 beside a
        // status of 11018, since a caller may read either.
        if (row.result < 0) {
            EXPECT_EQ(reply.Status, -row.result);
            EXPECT_EQ(reply.RoundTripTime, 0);
            EXPECT_EQ(mdlPing::EchoStatusText(reply.Status), u"[ ip bad destination ]");
        }
        // Rows that went over IPv4 or were refused have no ICMPv6 destination to look at.
        if (!icmp.destinations6.empty()) {
            EXPECT_EQ(icmp.destinations6[0].sin6_scope_id, row.scope);
        }
    }
}

// The text is converted before anything is started or written, so a bad address throws with no
// call made and the caller's record as it was. A caller that reuses one record must therefore not
// read it after the exception.
TEST_F(MdlPing, UnconvertibleAddressTouchesNothing)
{
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    auto reply = FreshReply();
    // Values that are not zero, so that clearing the record would be noticed as much as filling
    // it.
    reply.Status = 5;
    reply.ReplyData[0] = u'x';
    // One bad text for each form: too many IPv4 parts, a second "::", and a zone given by name
    // where a number is needed.
    for (const char16_t *address : {u"1.2.3.4.5", u"1::2::3", u"fe80::1%eth0"}) {
        SCOPED_TRACE(qp::Text(address).ToUtf8());
        EXPECT_THROW(mdlPing::SendEcho(address, reply), numeric::Error);
        EXPECT_TRUE(CallLog().empty());
        EXPECT_EQ(reply.Status, 5);
        EXPECT_EQ(reply.ReplyData[0], u'x');
    }
}

// The companion of SendEcho gives the finer time the ICMP layer measured, for an answer only,
// over either family; the echo itself is SendEcho's.
TEST_F(MdlPing, SendEchoFineGivesTheLayersFinerTime)
{
    struct Row {
        const char *name;
        const char16_t *address;
        int status, ms;
        win32::LONG layerUs;
        std::optional<std::int32_t> fine;
    };
    // The layer's time is in microseconds beside whole milliseconds: 1500 goes with 1 ms, and 42
    // with 0 ms. A layer time of -1 means none was measured and must arrive as no value, not as
    // -1.
    const std::vector<Row> rows{
        {"an answer under a millisecond", u"127.0.0.1", 0, 0, 42, 42},
        {"an answer past one", u"127.0.0.1", 0, 1, 1500, 1500},
        {"over ICMPv6", u"::1", 0, 0, 61, 61},
        {"a layer that measured none", u"127.0.0.1", 0, 3, -1, std::nullopt},
        {"a loss has none, whatever the layer says", u"127.0.0.1", 11010, 0, 42, std::nullopt},
    };
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        fakes::EchoScript script = fakes::Reply(r.status, r.ms);
        script.fineUs = r.layerUs;
        icmp.scripts = {script};
        auto reply = FreshReply();
        std::optional<std::int32_t> fine = 7; // an earlier echo's, which must not stay
        // As with SendEcho, an answer returns its milliseconds and a loss its negated status, so
        // 11010 comes back as -11010.
        EXPECT_EQ(mdlPing::SendEchoFine(r.address, reply, fine), r.status == 0 ? r.ms : -r.status);
        EXPECT_EQ(reply.Status, r.status);
        EXPECT_EQ(fine, r.fine);
    }
    // An address that does not convert sends nothing and has no time.
    auto reply = FreshReply();
    // The finer time is cleared even when the address throws, unlike the reply record, which
    // SendEcho leaves alone in that case. A 7 left here would pass for this echo's time.
    std::optional<std::int32_t> fine = 7;
    EXPECT_THROW(mdlPing::SendEchoFine(u"1.2.3.4.5", reply, fine), numeric::Error);
    EXPECT_EQ(fine, std::nullopt);
}

// An empty text converts to address 0 without a failure, and the echo is still sent there. Callers
// that want to stop on an empty address have to check for it themselves.
TEST_F(MdlPing, FewerPartsStillSendToZero)
{
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    auto reply = FreshReply();
    mdlPing::SendEcho(u"", reply);
    EXPECT_EQ(icmp.destinations, std::vector<win32::IPAddr>{0});
}

TEST_F(MdlPing, StartupProblems)
{
    struct Row {
        const char *name;
        int startup;
        int version;
        int maxSockets;
        bool started;
        const char16_t *message;
        int style;
    };
    // The version word holds the major number in its low byte and the minor in its high byte, so
    // 0x0001 is 1.0 and 0x0101 is 1.1. The checks run in order: the start-up result, the version,
    // then the socket count, and the first to fail gives the only message.
    const Row rows[] = {
        {"refused", 10091, 0x0101, 1, false,
         u"Windows Sockets for 32 bit Windows environments is not successfully responding.", 0},
        {"version 1.0", 0, 0x0001, 1, false,
         u"Windows Sockets Version 1.0 is not supported by Windows Sockets for 32 bit Windows "
         u"environments.",
         48},
        {"version 1.0 and no sockets: version told first", 0, 0x0001, 0, false,
         u"Windows Sockets Version 1.0 is not supported by Windows Sockets for 32 bit Windows "
         u"environments.",
         48},
        {"no sockets", 0, 0x0101, 0, false,
         u"This application requires a minimum of 1 supported sockets.", 48},
        {"1.1", 0, 0x0101, 1, true, u"", 0},
        {"2.2", 0, 0x0202, 32767, true, u"", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // The row runs in a lambda because a failed ASSERT returns from the function it is in: it
        // ends this row and the loop goes on. The guards also end with the row, before the next
        // Reset.
        [&] {
            sockets.startupResult = row.startup;
            sockets.grantedVersion = win32::WORD(row.version);
            sockets.maxSockets = win32::WORD(row.maxSockets);
            fakes::InstalledBoxes b(boxes);
            fakes::InstalledSockets s(sockets);
            EXPECT_EQ(mdlPing::StartSockets(), row.started);
            ASSERT_EQ(boxes.boxes.size(), std::size_t(row.started ? 0 : 1));
            if (!row.started) {
                EXPECT_EQ(boxes.boxes[0].prompt, row.message);
                EXPECT_EQ(boxes.boxes[0].style, row.style);
                EXPECT_EQ(boxes.boxes[0].title, u"Ping");
            }
            // StartSockets leaves the clean-up to its caller, even when it reports a problem.
            for (const std::string &call : CallLog())
                EXPECT_NE(call, "WSACleanup");
        }();
    }
}

// SendEcho does not stop when the start-up is refused: the message is shown, the echo is sent, and
// the clean-up runs and reports its own failure. The message shows the returned -1 itself, not a
// further error code.
TEST_F(MdlPing, FailedStartupStillSends)
{
    sockets.startupResult = 10091;
    sockets.cleanupResults = {win32::SOCKET_ERROR};
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    auto reply = FreshReply();
    mdlPing::SendEcho(u"127.0.0.1", reply);
    EXPECT_EQ(CallLog(), (Log{"WSAStartup 0x0101",
                              "MsgBox 0: Windows Sockets for 32 bit Windows environments is not "
                              "successfully responding.",
                              "IcmpCreateFile",
                              "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=255",
                              "IcmpCloseHandle ok", "WSACleanup",
                              "MsgBox 48: Windows Sockets error -1 occurred in Cleanup."}));
}

TEST_F(MdlPing, StopSocketsShowsTheReturnedValue)
{
    // One scripted result serves one clean-up. The second StopSockets, at the end of the test,
    // finds none left and succeeds.
    sockets.cleanupResults = {10093};
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    EXPECT_FALSE(mdlPing::StopSockets());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.at(0).prompt, u"Windows Sockets error 10093 occurred in Cleanup.");
    EXPECT_TRUE(mdlPing::StopSockets());
}

} // namespace

// A probe's echo: its payload ("Echo This" repeated and cut), its reply buffer (the record and
// the larger of 250 bytes and the payload with an ICMP error's 8), its options and time-out,
// and from where. The window's own probe makes SendEcho's very call.
TEST_F(MdlPing, SendProbeCalls)
{
    struct Row {
        const char *name;
        const char16_t *address;
        Probe probe;
        const char *call; // nullptr: nothing is sent
        std::int32_t status;
        // Stands last with a default, so that only the row for a system without the call has to
        // give it.
        bool canChooseSource = true;
    };
    // The defaults match the window's own probe in all but size, so each row names just what it
    // changes.
    auto probe = [](int size, std::optional<int> ttl = std::nullopt, bool df = false,
                    std::string source = {}, int timeout = Probe::kDefaultTimeoutMs) {
        Probe p;
        p.size = size;
        p.ttl = ttl;
        p.dontFragment = df;
        p.source = std::move(source);
        p.timeoutMs = timeout;
        return p;
    };
    // Options stay null at size 9 with no ttl and no don't-fragment, even with a time-out or a
    // source given; another size is enough to pass them. The buffer is the record and the larger
    // of 250 and size + 8: 242 + 8 is 250 and gives 278, 243 + 8 is 251 and gives 279. ICMPv6's
    // larger record makes 65527 + 8 + 36 = 65571.
    const std::vector<Row> rows{
        {"the window's own", u"127.0.0.1", Probe{},
         "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=255", 0},
        {"a time-out alone changes nothing else", u"127.0.0.1", probe(9, {}, false, {}, 1000),
         "IcmpSendEcho ok 0100007f size=9 options=null reply=278 timeout=1000", 0},
        {"size 0", u"127.0.0.1", probe(0),
         "IcmpSendEcho ok 0100007f size=0 options=ttl:0,flags:0 reply=278 timeout=255", 0},
        {"size 20", u"127.0.0.1", probe(20),
         "IcmpSendEcho ok 0100007f size=20 options=ttl:0,flags:0 reply=278 timeout=255", 0},
        {"size 242 still fits 250", u"127.0.0.1", probe(242),
         "IcmpSendEcho ok 0100007f size=242 options=ttl:0,flags:0 reply=278 timeout=255", 0},
        {"size 243 grows the buffer", u"127.0.0.1", probe(243),
         "IcmpSendEcho ok 0100007f size=243 options=ttl:0,flags:0 reply=279 timeout=255", 0},
        {"size 1400", u"127.0.0.1", probe(1400),
         "IcmpSendEcho ok 0100007f size=1400 options=ttl:0,flags:0 reply=1436 timeout=255", 0},
        {"size 65500, IPv4's largest", u"127.0.0.1", probe(65500),
         "IcmpSendEcho ok 0100007f size=65500 options=ttl:0,flags:0 reply=65536 timeout=255", 0},
        {"size 65501 is refused", u"127.0.0.1", probe(65501), nullptr, 11009},
        {"a negative size is refused", u"127.0.0.1", probe(-1), nullptr, 11009},
        {"ttl 1", u"127.0.0.1", probe(9, 1),
         "IcmpSendEcho ok 0100007f size=9 options=ttl:1,flags:0 reply=278 timeout=255", 0},
        {"don't fragment", u"127.0.0.1", probe(9, {}, true),
         "IcmpSendEcho ok 0100007f size=9 options=ttl:0,flags:2 reply=278 timeout=255", 0},
        {"both, a large size", u"127.0.0.1", probe(2000, 255, true, {}, 60000),
         "IcmpSendEcho ok 0100007f size=2000 options=ttl:255,flags:2 reply=2036 timeout=60000", 0},
        {"a source", u"127.0.0.1", probe(9, {}, false, "127.0.0.2"),
         "IcmpSendEcho2Ex ok event=null apc=null source=0200007f 0100007f size=9 options=null "
         "reply=278 timeout=255",
         0},
        {"a source on a system without the call", u"127.0.0.1", probe(9, {}, false, "127.0.0.2"),
         nullptr, 11007, false},
        {"a source that is no IPv4 address", u"127.0.0.1", probe(9, {}, false, "::1"), nullptr,
         11011},
        {"over ICMPv6, size 65527", u"::1", probe(65527, 3, true),
         "Icmp6SendEcho2 ok event=null apc=null source=any size=65527 options=ttl:3,flags:2 "
         "reply=65571 timeout=255",
         0},
        {"over ICMPv6, size 65528 is refused", u"::1", probe(65528), nullptr, 11009},
        {"over ICMPv6, a source", u"::1", probe(300, {}, false, "::1"),
         "Icmp6SendEcho2 ok event=null apc=null source=other size=300 options=ttl:0,flags:0 "
         "reply=344 timeout=255",
         0},
    };
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Reset();
        icmp.canChooseSource = r.canChooseSource;
        icmp.scripts = {{1, true, 0, 23}};
        auto reply = FreshReply();
        std::optional<std::int32_t> fine;
        const std::int32_t result = mdlPing::SendProbe(r.address, r.probe, reply, fine);
        // A refused probe returns its negated status before the sockets are started, and
        // ProbeProblem must have words for it. The continue also keeps the size of -1 from the
        // unsigned cast below.
        if (!r.call) {
            EXPECT_EQ(result, -r.status);
            EXPECT_EQ(reply.Status, r.status);
            EXPECT_EQ(CallLog(), Log{});
            EXPECT_FALSE(mdlPing::ProbeProblem(r.address, r.probe, result).empty());
            continue;
        }
        EXPECT_EQ(result, 23);
        // Enough to tell the families apart here, as the only IPv6 address in the rows is "::1".
        const bool v6 = r.address[0] == u':';
        EXPECT_EQ(CallLog(),
                  (Log{"WSAStartup 0x0101", v6 ? "Icmp6CreateFile" : "IcmpCreateFile", r.call,
                       v6 ? "IcmpCloseHandle ok6" : "IcmpCloseHandle ok", "WSACleanup"}));
        ASSERT_EQ(icmp.requestData.size(), 1u);
        const std::string &data = icmp.requestData[0];
        // Stops the test on a wrong length, because the loop below relies on it, and a failure
        // there stops at the first wrong byte instead of listing thousands.
        ASSERT_EQ(data.size(), std::size_t(r.probe.size));
        for (std::size_t k = 0; k < data.size(); ++k)
            ASSERT_EQ(data[k], "Echo This"[k % 9]) << k;
        // What fits of the echoed data is kept, and a large answer is still a success.
        EXPECT_EQ(reply.Status, 0);
        // The record's data field is shorter than a large payload, so the comparison ends at
        // whichever is smaller.
        const std::size_t kept = std::min<std::size_t>(data.size(), mdlPing::kReplyDataLength);
        EXPECT_EQ(std::u16string(reply.ReplyData, kept),
                  std::u16string(data.begin(), data.begin() + std::ptrdiff_t(kept)));
        EXPECT_TRUE(mdlPing::ProbeProblem(r.address, r.probe, result).empty());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// ProbeProblem explains a result only when the probe itself is to blame. It weighs the status
// against the probe's settings, so the same status can have words for one probe and none for
// another.
TEST_F(MdlPing, ProbeProblemWords)
{
    Probe p;
    p.size = 65501;
    EXPECT_EQ(mdlPing::ProbeProblem(u"127.0.0.1", p, -11009).ToUtf8(),
              "an echo of IPv4 carries at most 65500 bytes");
    p.size = 2000; // a router's "too big" is the path's, not the probe's
    EXPECT_EQ(mdlPing::ProbeProblem(u"127.0.0.1", p, -11009).ToUtf8(), "");
    // The size stays at 2000 from the step before, so the source alone explains this status.
    p.source = "192.0.2.7";
    EXPECT_EQ(mdlPing::ProbeProblem(u"127.0.0.1", p, -11012).ToUtf8(),
              "192.0.2.7 is not an address of this machine");
    // Needed from here on, because whether a source can be chosen is asked of the ICMP layer.
    fakes::InstalledIcmp i(icmp);
    icmp.canChooseSource = false;
    EXPECT_FALSE(mdlPing::CanChooseSource());
    EXPECT_EQ(mdlPing::ProbeProblem(u"127.0.0.1", p, -11007).ToUtf8(),
              "this system cannot send from a chosen address");
}

// Late answers as the ICMP layer tells them: each echo's number, and the answer given once.
TEST_F(MdlPing, LateAnswersComeFromTheLayer)
{
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    Probe p;
    p.timeoutMs = 100;
    auto reply = FreshReply();
    std::optional<std::int32_t> fine;

    // A layer that tells none numbers nothing.
    icmp.scripts = {fakes::Reply(11010, 0)};
    // The number 0 stands for no number, and asking for the late answer of 0 gives nothing.
    mdlPing::SendProbe(u"127.0.0.1", p, reply, fine);
    EXPECT_FALSE(mdlPing::TellsLateAnswers());
    EXPECT_EQ(mdlPing::LastEchoNumber(), 0u);
    EXPECT_EQ(mdlPing::LateAnswerUs(0), std::nullopt);

    icmp.tellsLate = true;
    fakes::EchoScript late = fakes::Reply(11010, 0);
    // In microseconds: about 300 ms, well past the probe's time-out of 100 ms, so the echo is
    // first reported as lost and its answer is told afterwards.
    late.lateUs = 300123;
    // Each echo takes the next script, so the first has a late answer to come and the second has
    // none.
    icmp.scripts = {late, fakes::Reply(11010, 0)};
    EXPECT_EQ(mdlPing::SendProbe(u"127.0.0.1", p, reply, fine), -11010);
    // Read straight after its own echo, because the next one replaces the last number.
    const std::uint64_t first = mdlPing::LastEchoNumber();
    mdlPing::SendProbe(u"127.0.0.1", p, reply, fine);
    const std::uint64_t second = mdlPing::LastEchoNumber();
    EXPECT_TRUE(mdlPing::TellsLateAnswers());
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    // The second echo is asked about first: the waiting answer belongs to the first and must
    // neither be given for another number nor be used up by this question.
    EXPECT_EQ(mdlPing::LateAnswerUs(second), std::nullopt);
    EXPECT_EQ(mdlPing::LateAnswerUs(first), std::optional<std::int64_t>(300123));
    EXPECT_EQ(mdlPing::LateAnswerUs(first), std::nullopt); // given once
}
