// The lookup module over scripted sockets: every failure path with its messages and calls, the
// versions it accepts, the address text, the host text passed on, and the byte helpers.
#include "net/mdlPing.h"
#include "net/mdlResolution.h"
#include "platform/win32/ansi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using fakes::CallLog;

namespace {

using Log = std::vector<std::string>;
using Addresses = std::vector<std::vector<win32::BYTE>>;

// Shared fixture for the tests that script the sockets. A test sets the answers on `sockets`,
// installs the boxes and the sockets for one scope, calls ResolveHostAddress and then compares the
// returned text, the recorded boxes and the call log. Because these live in the fixture, a test
// that walks through rows calls Reset before each one, so that no answer or log entry carries
// over.
class MdlResolution : public fakes::NetworkFixture
{
protected:
    // The address is set after the base class has reset, so it stands whatever the base does to
    // `sockets`. A row that says nothing about addresses therefore resolves to 192.168.0.1.
    void Reset() override
    {
        NetworkFixture::Reset();
        sockets.addresses = Addresses{{192, 168, 0, 1}};
    }

    // Passes when no box was shown, so it has to be paired with a check of how many there were;
    // FailurePaths gets that from the log, which has an entry for each MsgBox.
    void CheckBoxesArePlain()
    {
        for (auto const &b : boxes.boxes) {
            EXPECT_EQ(b.style, toolkit::vbOKOnly);
            EXPECT_EQ(b.title, u"Ping");
        }
    }
};

// The rows follow the order in which the module gives up: startup, number of sockets, version, own
// host name, then the lookup. A refused startup is the one failure with no WSACleanup after it,
// since there is nothing to close; each later way out ends the session.
TEST_F(MdlResolution, FailurePaths)
{
    struct Row {
        const char *name;
        int startup;
        // The word as Winsock packs it, major version in the low byte and minor in the high one:
        // 0x0900 is reported as 0.9 and 0x0001 as 1.0.
        int version;
        int maxSockets;
        int hostNameError; // 0: gethostname succeeds
        bool resolves;
        // Results for the WSACleanup calls. The rows that leave this empty expect no clean-up box,
        // while -1 expects one.
        std::vector<int> cleanups;
        Log log;
        const char16_t *result;
    };
    // Log entries name the call with its arguments, so these strings also pin the requested
    // version word, the buffer size given to gethostname and the exact host text.
    const std::string start = "WSAStartup 0x0101", name = "gethostname 256",
                      lookup = "gethostbyname [pinged.example]", cleanup = "WSACleanup";
    // A name the IPv4 lookup does not know is asked for an IPv6 address before the box.
    const std::string error = "WSAGetLastError",
                      lookup6 = "getaddrinfo [pinged.example] null family=23 flags=0";
    const std::string noHost = "Unable to successfully get Host Name.";
    // Two details are easy to lose here. A number that is not negative is printed with a blank in
    // the place of its sign, so 10093 follows two blanks and -5 only one. A failing clean-up adds
    // its own box but leaves the outcome alone: a resolved address is still returned.
    const std::vector<Row> rows{
        {"startup refused",
         10091,
         0x0101,
         32767,
         0,
         true,
         {},
         {start, "MsgBox 0: The 32-bit Windows Socket is not responding."},
         u""},
        {"no sockets",
         0,
         0x0101,
         0,
         0,
         true,
         {},
         {start, "MsgBox 0: This application requires a minimum of 1 supported sockets.", cleanup},
         u""},
        {"no sockets, old version: count told first",
         0,
         0x0001,
         0,
         0,
         true,
         {},
         {start, "MsgBox 0: This application requires a minimum of 1 supported sockets.", cleanup},
         u""},
        {"version 1.0",
         0,
         0x0001,
         1,
         0,
         true,
         {},
         {start, "MsgBox 0: Sockets version 1.0 is not supported by 32-bit Windows Sockets.",
          cleanup},
         u""},
        {"version 0.9",
         0,
         0x0900,
         1,
         0,
         true,
         {},
         {start, "MsgBox 0: Sockets version 0.9 is not supported by 32-bit Windows Sockets.",
          cleanup},
         u""},
        {"host name fails",
         0,
         0x0101,
         32767,
         10093,
         true,
         {},
         {start, name, "WSAGetLastError",
          "MsgBox 0: Windows Sockets error  10093 has occurred. " + noHost, cleanup},
         u""},
        {"host name fails, negative error",
         0,
         0x0101,
         32767,
         -5,
         true,
         {},
         {start, name, "WSAGetLastError",
          "MsgBox 0: Windows Sockets error -5 has occurred. " + noHost, cleanup},
         u""},
        {"lookup fails",
         0,
         0x0101,
         32767,
         0,
         false,
         {},
         {start, name, lookup, error, lookup6,
          "MsgBox 0: Windows Sockets are not responding. " + noHost, cleanup},
         u""},
        {"lookup fails, then clean-up",
         0,
         0x0101,
         32767,
         0,
         false,
         {-1},
         {start, name, lookup, error, lookup6,
          "MsgBox 0: Windows Sockets are not responding. " + noHost, cleanup,
          "MsgBox 0: Socket error occurred in Cleanup."},
         u""},
        {"resolved", 0, 0x0101, 32767, 0, true, {}, {start, name, lookup, cleanup}, u"192.168.0.1"},
        {"resolved, clean-up fails",
         0,
         0x0101,
         32767,
         0,
         true,
         {-1},
         {start, name, lookup, cleanup, "MsgBox 0: Socket error occurred in Cleanup."},
         u"192.168.0.1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        sockets.startupResult = row.startup;
        sockets.grantedVersion = win32::WORD(row.version);
        sockets.maxSockets = win32::WORD(row.maxSockets);
        // Zero leaves the scripted gethostname result as Reset left it. Any other value, negative
        // ones included, makes the call fail and is the number the module should then get from
        // WSAGetLastError.
        if (row.hostNameError) {
            sockets.hostNameResult = win32::SOCKET_ERROR;
            sockets.hostNameError = row.hostNameError;
        }
        // No value at all means that gethostbyname itself fails. An empty list is a different
        // case, a found entry without addresses, and has its own test below.
        if (!row.resolves)
            sockets.addresses.reset();
        sockets.cleanupResults.assign(row.cleanups.begin(), row.cleanups.end());

        // Both are installed after the script is complete and live to the end of the loop body, so
        // the checks below still run with them in place.
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(u"pinged.example"), row.result);
        // The whole log is compared, so a missing, extra or reordered call fails the row. Boxes
        // and socket calls share one log, which is how a box is proved to come before or after
        // WSACleanup.
        EXPECT_EQ(CallLog(), row.log);
        CheckBoxesArePlain();
    }
}

TEST_F(MdlResolution, AcceptedVersions)
{
    struct Row {
        const char *name;
        int version;
    };
    // The minor version is in the high byte, so 1.2 is 0x0201 and not 0x0102. Any major version
    // from 1.1 upwards in this list has to get through without a box.
    const Row rows[] = {{"1.1", 0x0101}, {"1.2", 0x0201}, {"2.0", 0x0002}, {"2.2", 0x0202}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        sockets.grantedVersion = win32::WORD(row.version);
        // The smallest count that is accepted; FailurePaths has the box for 0.
        sockets.maxSockets = 1;
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(u"h"), u"192.168.0.1");
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST_F(MdlResolution, AddressText)
{
    struct Row {
        const char *name;
        Addresses addresses;
        const char16_t *text;
    };
    // The bytes are written in the order the entry holds them, as unsigned numbers without
    // padding: 0 stays "0" and 255 does not turn negative. Of several addresses the first one is
    // used.
    const std::vector<Row> rows{
        {"private", {{192, 168, 0, 1}}, u"192.168.0.1"},
        {"0 and 255", {{0, 255, 10, 7}}, u"0.255.10.7"},
        {"first of several", {{10, 1, 2, 3}, {10, 9, 9, 9}}, u"10.1.2.3"},
        {"loopback", {{127, 0, 0, 1}}, u"127.0.0.1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        sockets.addresses = row.addresses;
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(u"h"), row.text);
    }
}

TEST_F(MdlResolution, HostTextPassesUnchanged)
{
    struct Row {
        const char *name;
        const char16_t *host;
    };
    // Nothing is trimmed or refused beforehand: the blanks around the name reach the lookup, and
    // even the empty text is looked up once.
    const Row rows[] = {
        {"blanks", u"  localhost "},
        {"empty", u""},
        {"dotted", u"10.0.0.1"},
        {"non-ASCII", u"b\u00FCcher.example"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // A failed ASSERT returns only from the function it stands in. Inside this lambda it ends
        // the current row, and the loop goes on to the next one.
        [&] {
            fakes::InstalledBoxes b(boxes);
            fakes::InstalledSockets s(sockets);
            mdlResolution::ResolveHostAddress(row.host);
            // Has to be an ASSERT, because front() on an empty list is undefined.
            ASSERT_EQ(sockets.lookedUp.size(), std::size_t{1});
            // In the ANSI code page: UTF-8 on Linux, the system's code page on Windows.
            EXPECT_EQ(win32::FromAnsi(sockets.lookedUp.front()), row.host);
            EXPECT_EQ(sockets.lookedUp.front(), win32::ToAnsi(row.host));
        }();
    }
}

// A name the ANSI code page cannot hold is never looked up with '?' for the letters it lacks:
// by its ASCII form where the system has the conversion, else not at all, with a box that
// names it. Which names the code page holds is the system's: on Linux (UTF-8) every name but
// one with a lone surrogate; on Windows under Wine (1252) not the Cyrillic one either.
TEST_F(MdlResolution, ANameTheAnsiCodePageCannotHoldIsLookedUpByItsAsciiForm)
{
    struct Row {
        const char *name;
        std::u16string host;
        std::optional<std::u16string> ascii; // the system's conversion; nullopt: none
    };
    const std::u16string cyrillic = u"b\u00FCcher-\u043F\u0440\u0438\u043C\u0435\u0440.example";
    std::u16string surrogate = u"a_z.example";
    surrogate[1] = char16_t(0xD800);
    const std::u16string ace = u"xn--bcher--3ya917d0a4b5amd.example";
    const Row rows[] = {
        {"Cyrillic, converted", cyrillic, ace},
        {"Cyrillic, no conversion", cyrillic, std::nullopt},
        {"lone surrogate, converted", surrogate, u"xn--ab-example.example"},
        {"lone surrogate, no conversion", surrogate, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // Tells by a round trip whether this system's code page holds the name: if a letter was
        // replaced on the way to ANSI, the text that comes back differs. The expectations below
        // branch on this and not on the platform, so the same rows serve each system.
        const bool held = win32::FromAnsi(win32::ToAnsi(row.host)) == qp::Text(row.host);
        // The conversion is scripted, so the ASCII text is simply what the fake system hands back;
        // the test checks where it goes and not how it is made.
        sockets.asciiForm = row.ascii;
        // The IPv4 lookup knows nothing: the IPv6 one is asked the same name.
        sockets.addresses = std::nullopt;
        // The lambda keeps a failed ASSERT to its row, and also lets the rows whose name is held
        // leave early.
        [&] {
            fakes::InstalledBoxes b(boxes);
            fakes::InstalledSockets s(sockets);
            const qp::Text address = mdlResolution::ResolveHostAddress(row.host);
            EXPECT_EQ(address, u"");
            for (const std::string &name : sockets.lookedUp)
                EXPECT_EQ(name.find('?'), std::string::npos) << name;
            // One box whichever way the row goes: either the lookups failed or the name could not
            // be written. The session is closed last in both cases.
            ASSERT_EQ(boxes.boxes.size(), std::size_t{1});
            ASSERT_FALSE(CallLog().empty());
            EXPECT_EQ(CallLog().back(), "WSACleanup");
            // A name the code page holds goes out in its ANSI bytes, and the conversion is not
            // asked for even where the row offers one.
            if (held) {
                EXPECT_TRUE(sockets.asciiAsked.empty());
                EXPECT_EQ(sockets.lookedUp, std::vector<std::string>{win32::ToAnsi(row.host)});
                return;
            }
            // The conversion is asked once, with the name exactly as the user gave it.
            EXPECT_EQ(sockets.asciiAsked, std::vector<std::u16string>{row.host});
            if (row.ascii) {
                const std::string ascii = qp::Text(*row.ascii).ToUtf8();
                EXPECT_EQ(sockets.lookedUp, std::vector<std::string>{ascii});
                EXPECT_EQ(sockets.infoLookedUp, std::vector<std::string>{ascii});
                // rfind with position 0 can match only at the start, so this tests a prefix. The
                // ordinary lookup box is expected, since a converted name that nobody knows is a
                // plain lookup failure.
                EXPECT_EQ(
                    boxes.boxes[0].prompt.Units().rfind(u"Windows Sockets are not responding.", 0),
                    0u);
            } else {
                // Without a conversion neither lookup is tried, and the box gives the name itself
                // as the cause.
                EXPECT_TRUE(sockets.lookedUp.empty());
                EXPECT_TRUE(sockets.infoLookedUp.empty());
                EXPECT_EQ(boxes.boxes[0].prompt,
                          u"The host name \"" + qp::Text(row.host) +
                              u"\" cannot be looked up: this system cannot write it in the letters "
                              u"a name server reads.");
            }
        }();
    }
}

TEST_F(MdlResolution, EntryWithoutAddressIsALookupFailure)
{
    // Here gethostbyname succeeds but its entry lists no address. The module has to notice that
    // before it takes the first one, and end as a failed lookup does.
    sockets.addresses = Addresses{};
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    EXPECT_EQ(mdlResolution::ResolveHostAddress(u"h"), u"");
    ASSERT_EQ(boxes.boxes.size(), std::size_t{1});
    EXPECT_EQ(boxes.boxes[0].prompt.Units().rfind(u"Windows Sockets are not responding.", 0), 0u);
    ASSERT_FALSE(CallLog().empty());
    EXPECT_EQ(CallLog().back(), "WSACleanup");
}

// A clock that moves only when told; the last error stays the system's.
class Ticks final : public win32::Kernel32Api
{
public:
    // Installing hands back the API that was in place, which is kept both for passing on the last
    // error and for putting back later.
    explicit Ticks(win32::DWORD start) : now(start), system_(win32::InstallKernel32Api(this)) {}
    // Puts back what the constructor replaced, so clocks that overlap must end in the reverse
    // order of their creation.
    ~Ticks() override { win32::InstallKernel32Api(system_); }
    // A copy would put the system's API back when it ended, while the first clock was still meant
    // to be in use.
    Ticks(const Ticks &) = delete;
    Ticks &operator=(const Ticks &) = delete;

    // The last error is passed through because this object replaces the whole API, while only the
    // clock is to be scripted.
    win32::DWORD GetLastError() override { return system_->GetLastError(); }
    void SetLastError(win32::DWORD error) override { system_->SetLastError(error); }
    win32::DWORD GetTickCount() override { return now; }

    // Public so that a test can move it. As a DWORD it wraps to 0 after 0xFFFFFFFF, as the real
    // tick count does.
    win32::DWORD now;

private:
    // Not owned; it must outlive this object, which calls it and reinstalls it.
    win32::Kernel32Api *system_;
};

// Where the IPv4 lookup would end in the box, IPv6: literal text (bracketed too) read without a
// lookup, a name without an IPv4 address at its first IPv6 one, and so is a name whose IPv4
// lookup failed at once (no name server reachable: the hosts file may know it by IPv6 alone). A
// name with an IPv4 address, a name server that kept the lookup waiting, and a name nobody
// knows go as they always went.
TEST_F(MdlResolution, Ipv6WhereIpv4Fails)
{
    using Bytes = std::vector<win32::BYTE>;
    const Bytes loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes doc{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes doc2{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const Bytes linkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Has no zero group to shorten, so its text takes the full length: eight groups of four digits
    // and seven colons, 39 characters.
    const Bytes longest{0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78,
                        0x9a, 0xbc, 0xde, 0xf0, 0xfe, 0xdc, 0xba, 0x98};
    struct Row {
        const char *name;
        const char16_t *host;
        std::optional<Addresses> ipv4; // nullopt: gethostbyname fails with `ipv4Error`
        int ipv4Error;
        int addrinfoResult;
        // Address bytes, each with its zone number; 0 stands for no zone, and 3 is shown as %3
        // after the address.
        std::vector<std::pair<Bytes, win32::DWORD>> ipv6;
        bool v4First;
        // Empty text also means that the row expects the failure box.
        const char16_t *result;
        std::vector<std::string> lookups; // gethostbyname and getaddrinfo calls, in order
        // Decides the rows where the name server fails: after 499 ms the IPv6 lookup is still
        // tried, from 500 ms on it is not, so that the user does not wait twice.
        win32::DWORD ipv4Ms = 0;          // how long gethostbyname keeps the caller waiting
    };
    const int notFound = win32::WSAHOST_NOT_FOUND;
    // Text with a colon goes straight to getaddrinfo with flags=4, without its brackets and with
    // no gethostbyname before it; `host:80` shows that it then fails without a second try as a
    // name. Other text goes to gethostbyname first and gets to getaddrinfo, with flags=0, only if
    // that fails.
    const std::vector<Row> rows{
        {"loopback literal",
         u"::1",
         std::nullopt,
         notFound,
         0,
         {{loopback6, 0}},
         false,
         u"::1",
         {"getaddrinfo [::1] null family=23 flags=4"}},
        {"bracketed literal",
         u"[2001:db8::1]",
         std::nullopt,
         notFound,
         0,
         {{doc, 0}},
         false,
         u"2001:db8::1",
         {"getaddrinfo [2001:db8::1] null family=23 flags=4"}},
        {"literal in another form, shown canonical",
         u"2001:DB8:0:0:0:0:0:1",
         std::nullopt,
         notFound,
         0,
         {{doc, 0}},
         false,
         u"2001:db8::1",
         {"getaddrinfo [2001:DB8:0:0:0:0:0:1] null family=23 flags=4"}},
        {"zone by name, shown by number",
         u"fe80::1%eth0",
         std::nullopt,
         notFound,
         0,
         {{linkLocal, 3}},
         false,
         u"fe80::1%3",
         {"getaddrinfo [fe80::1%eth0] null family=23 flags=4"}},
        {"39 characters",
         u"2001:db8:1234:5678:9abc:def0:fedc:ba98",
         std::nullopt,
         notFound,
         0,
         {{longest, 0}},
         false,
         u"2001:db8:1234:5678:9abc:def0:fedc:ba98",
         {"getaddrinfo [2001:db8:1234:5678:9abc:def0:fedc:ba98] null family=23 flags=4"}},
        {"unspecified literal",
         u"::",
         std::nullopt,
         notFound,
         0,
         {{Bytes(16, 0), 0}},
         false,
         u"::",
         {"getaddrinfo [::] null family=23 flags=4"}},
        {"colon text that is no literal: the box, no name server asked",
         u"host:80",
         std::nullopt,
         notFound,
         notFound,
         {},
         false,
         u"",
         {"getaddrinfo [host:80] null family=23 flags=4"}},
        {"name without IPv4 address",
         u"six.example",
         std::nullopt,
         win32::WSANO_DATA,
         0,
         {{doc, 0}, {doc2, 0}},
         false,
         u"2001:db8::1",
         {"gethostbyname [six.example]", "getaddrinfo [six.example] null family=23 flags=0"}},
        {"name the IPv4 lookup does not know",
         u"six.example",
         std::nullopt,
         notFound,
         0,
         {{doc2, 0}},
         false,
         u"2001:db8::2",
         {"gethostbyname [six.example]", "getaddrinfo [six.example] null family=23 flags=0"}},
        {"an IPv4 entry in the list is passed over",
         u"six.example",
         std::nullopt,
         notFound,
         0,
         {{doc, 0}},
         true,
         u"2001:db8::1",
         {"gethostbyname [six.example]", "getaddrinfo [six.example] null family=23 flags=0"}},
        {"both families: IPv4 wins",
         u"both.example",
         Addresses{{192, 0, 2, 1}},
         0,
         0,
         {{doc, 0}},
         false,
         u"192.0.2.1",
         {"gethostbyname [both.example]"}},
        {"dotted text stays IPv4",
         u"127.0.0.1",
         Addresses{{127, 0, 0, 1}},
         0,
         0,
         {{doc, 0}},
         false,
         u"127.0.0.1",
         {"gethostbyname [127.0.0.1]"}},
        {"name server not answering: not asked again",
         u"six.example",
         std::nullopt,
         win32::WSATRY_AGAIN,
         0,
         {{doc, 0}},
         false,
         u"",
         {"gethostbyname [six.example]"},
         5000},
        {"name server failing after a wait: not asked again",
         u"six.example",
         std::nullopt,
         win32::WSANO_RECOVERY,
         0,
         {{doc, 0}},
         false,
         u"",
         {"gethostbyname [six.example]"},
         500},
        {"no name server reachable, told at once: the hosts file's IPv6 address",
         u"v6only.test",
         std::nullopt,
         win32::WSATRY_AGAIN,
         0,
         {{doc, 0}},
         false,
         u"2001:db8::1",
         {"gethostbyname [v6only.test]", "getaddrinfo [v6only.test] null family=23 flags=0"},
         0},
        {"name server failing at once: asked for IPv6",
         u"v6only.test",
         std::nullopt,
         win32::WSANO_RECOVERY,
         0,
         {{doc2, 0}},
         false,
         u"2001:db8::2",
         {"gethostbyname [v6only.test]", "getaddrinfo [v6only.test] null family=23 flags=0"},
         499},
        {"told at once, unknown to IPv6 as well: one box",
         u"nowhere.example",
         std::nullopt,
         win32::WSATRY_AGAIN,
         win32::WSATRY_AGAIN,
         {},
         false,
         u"",
         {"gethostbyname [nowhere.example]",
          "getaddrinfo [nowhere.example] null family=23 flags=0"},
         0},
        {"known to neither",
         u"nowhere.example",
         std::nullopt,
         notFound,
         notFound,
         {},
         false,
         u"",
         {"gethostbyname [nowhere.example]",
          "getaddrinfo [nowhere.example] null family=23 flags=0"}},
        {"an empty list",
         u"nowhere.example",
         std::nullopt,
         notFound,
         0,
         {},
         false,
         u"",
         {"gethostbyname [nowhere.example]",
          "getaddrinfo [nowhere.example] null family=23 flags=0"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        sockets.addresses = row.ipv4;
        sockets.hostLookupError = row.ipv4Error;
        sockets.addrinfoResult = row.addrinfoResult;
        sockets.addresses6 = row.ipv6;
        sockets.v4First = row.v4First;
        // The clock starts just short of its wrap, so that a wait is measured across it.
        Ticks ticks(0xFFFFFF00u);
        // The wait happens inside the scripted lookup. From 0xFFFFFF00 a wait of 499 ms moves the
        // clock past its wrap to 0xF3, and only unsigned subtraction gives 499 again. The lambda
        // refers to this pass's clock and row, so each pass must set its own.
        sockets.onLookup = [&] { ticks.now += row.ipv4Ms; };
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(row.host), row.result);
        // Only the two lookup calls are picked out, as the rest of the sequence is covered by
        // FailurePaths. The prefix `gethostbyname` does not match the gethostname entry.
        std::vector<std::string> lookups;
        for (const std::string &call : CallLog())
            if (call.rfind("gethostbyname", 0) == 0 || call.rfind("getaddrinfo", 0) == 0)
                lookups.push_back(call);
        EXPECT_EQ(lookups, row.lookups);
        // Every list given is given back; a failure is told in the designed box alone.
        const bool listed = row.addrinfoResult == 0 && lookups.back().rfind("getaddrinfo", 0) == 0;
        EXPECT_EQ(sockets.freed, listed ? 1 : 0);
        // The first character of an empty result is the terminating zero, so a row without an
        // address expects exactly one box and a row with one expects none. This ASSERT stands in
        // the test body itself, so a failure ends the test and the later rows do not run.
        ASSERT_EQ(boxes.boxes.size(), *row.result ? 0u : 1u);
        if (!*row.result) {
            EXPECT_EQ(boxes.boxes[0].prompt,
                      u"Windows Sockets are not responding. Unable to successfully get Host Name.");
        }
        ASSERT_FALSE(CallLog().empty());
        EXPECT_EQ(CallLog().back(), "WSACleanup");
    }
}

// Literal text of an address that means nothing without a zone, given none, is kept (its echoes
// read as bad destinations on every socket kind) and the user is told once why; with its zone,
// or of a wider scope, no box.
TEST_F(MdlResolution, AnAddressWithoutItsZoneIsTold)
{
    using Bytes = std::vector<win32::BYTE>;
    // Builds the 16 bytes from the two that decide the scope and a final 1: 0xfe and 0x80 give
    // fe80::1.
    auto address = [](std::uint8_t first, std::uint8_t second) {
        Bytes b(16, 0);
        b[0] = first;
        b[1] = second;
        b[15] = 1;
        return b;
    };
    struct Row {
        const char *name;
        const char16_t *host;
        Bytes bytes;
        win32::DWORD zone;
        const char16_t *result;
        const char16_t *box; // nullptr: none
    };
    // The text is returned in the rows with a box too, so the box is advice and not a failure. The
    // examples in it are built from the address given. ff05::1 has no zone either but gets no box,
    // as its scope is wider than the link.
    const std::vector<Row> rows{
        {"link-local without a zone", u"fe80::1", address(0xfe, 0x80), 0, u"fe80::1",
         u"The address fe80::1 needs its zone, the interface that reaches it, as in "
         u"fe80::1%eth0 or fe80::1%1."},
        {"link-local multicast without a zone", u"ff02::1", address(0xff, 0x02), 0, u"ff02::1",
         u"The address ff02::1 needs its zone, the interface that reaches it, as in "
         u"ff02::1%eth0 or ff02::1%1."},
        {"link-local with its zone", u"fe80::1%eth0", address(0xfe, 0x80), 2, u"fe80::1%2",
         nullptr},
        {"site-local multicast: by route", u"ff05::1", address(0xff, 0x05), 0, u"ff05::1", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // IPv4 is made to fail, so the expected text can come only from the IPv6 entry.
        sockets.addresses = std::nullopt;
        sockets.hostLookupError = win32::WSAHOST_NOT_FOUND;
        sockets.addrinfoResult = 0;
        sockets.addresses6 = {{row.bytes, row.zone}};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(row.host), row.result);
        ASSERT_EQ(boxes.boxes.size(), row.box ? 1u : 0u);
        if (row.box) {
            EXPECT_EQ(boxes.boxes[0].prompt, row.box);
            // Not the plain style of the failure boxes, so CheckBoxesArePlain does not fit here.
            EXPECT_EQ(boxes.boxes[0].style, 48);
        }
        EXPECT_EQ(CallLog().back(), "WSACleanup");
    }
}

// The real system's lookup, of literal text and `localhost` only: the same rows on both builds.
TEST(MdlResolutionSystem, LiteralsAndLocalhost)
{
    struct Row {
        const char *name;
        const char16_t *host;
        const char16_t *result;
    };
    // The zone is given as a number because interface names differ from one machine to the next.
    // The other rows show that the text returned is the canonical one: lower case, no leading
    // zeros and the zero groups shortened.
    const Row rows[] = {
        {"IPv6 loopback", u"::1", u"::1"},
        {"bracketed", u"[::1]", u"::1"},
        {"full form, upper case", u"0:0:0:0:0:0:0:1", u"::1"},
        {"documentation address", u"2001:DB8:0:0::1", u"2001:db8::1"},
        {"longest form", u"2001:0db8:1234:5678:9abc:def0:fedc:ba98",
         u"2001:db8:1234:5678:9abc:def0:fedc:ba98"},
        {"numeric zone", u"fe80::1%1", u"fe80::1%1"},
        {"unspecified", u"::", u"::"},
        {"localhost has both: IPv4 wins", u"localhost", u"127.0.0.1"},
        {"dotted loopback", u"127.0.0.1", u"127.0.0.1"},
        {"dotted any", u"0.0.0.0", u"0.0.0.0"},
    };
    fakes::MessageRecorder boxes;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder outlives the rows, so it is emptied for each; otherwise one unexpected box
        // would fail all the rows after it.
        boxes.boxes.clear();
        fakes::InstalledBoxes b(boxes);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(row.host), row.result);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST_F(MdlResolution, ByteHelpers)
{
    struct Row {
        const char *name;
        int word;
        int high;
        int low;
    };
    // For negative words the high byte is not the upper eight bits. The values are those of a
    // division by 256 that rounds toward zero, cut to eight bits: -1 gives 0, -257 gives -1 and so
    // 255, -32768 gives -128 and so 128. A plain shift would give 255 for -1 and 254 for -257. The
    // low byte is the lower eight bits.
    const Row rows[] = {
        {"0x0101", 0x0101, 1, 1}, {"0x0001", 0x0001, 0, 1}, {"0x0A02", 0x0A02, 10, 2},
        {"-1", -1, 0, 255},       {"-257", -257, 255, 255}, {"-32768", -32768, 128, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto w = static_cast<std::int16_t>(row.word);
        EXPECT_EQ(mdlResolution::HighByte(w), row.high);
        EXPECT_EQ(mdlResolution::LowByte(w), row.low);
        // Both modules have their own pair of helpers, and the same rows hold them to the same
        // results.
        EXPECT_EQ(mdlPing::HighByte(w), row.high);
        EXPECT_EQ(mdlPing::LowByte(w), row.low);
    }
}

} // namespace
