// The lookup module over scripted sockets: every failure path with its messages and calls, the
// versions it accepts, the address text, the host text passed on, and the byte helpers.
#include "net/mdlPing.h"
#include "net/mdlResolution.h"
#include "platform/win32/ansi.h"
#include "tests/support/shared.h"

#include <cstdint>
#include <string>
#include <vector>

using fakes::CallLog;

namespace {

using Log = std::vector<std::string>;
using Addresses = std::vector<std::vector<win32::BYTE>>;

class MdlResolution : public fakes::NetworkFixture
{
protected:
    void Reset() override
    {
        NetworkFixture::Reset();
        sockets.addresses = Addresses{{192, 168, 0, 1}};
    }

    void CheckBoxesArePlain()
    {
        for (auto const &b : boxes.boxes) {
            EXPECT_EQ(b.style, toolkit::vbOKOnly);
            EXPECT_EQ(b.title, u"Ping");
        }
    }
};

TEST_F(MdlResolution, FailurePaths)
{
    struct Row {
        const char *name;
        int startup;
        int version;
        int maxSockets;
        int hostNameError; // 0: gethostname succeeds
        bool resolves;
        std::vector<int> cleanups;
        Log log;
        const char16_t *result;
    };
    const std::string start = "WSAStartup 0x0101", name = "gethostname 256",
                      lookup = "gethostbyname [pinged.example]", cleanup = "WSACleanup";
    const std::string noHost = "Unable to successfully get Host Name.";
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
         {start, name, lookup, "MsgBox 0: Windows Sockets are not responding. " + noHost, cleanup},
         u""},
        {"lookup fails, then clean-up",
         0,
         0x0101,
         32767,
         0,
         false,
         {-1},
         {start, name, lookup, "MsgBox 0: Windows Sockets are not responding. " + noHost, cleanup,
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
        if (row.hostNameError) {
            sockets.hostNameResult = win32::SOCKET_ERROR;
            sockets.hostNameError = row.hostNameError;
        }
        if (!row.resolves)
            sockets.addresses.reset();
        sockets.cleanupResults.assign(row.cleanups.begin(), row.cleanups.end());

        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(u"pinged.example"), row.result);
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
    const Row rows[] = {{"1.1", 0x0101}, {"1.2", 0x0201}, {"2.0", 0x0002}, {"2.2", 0x0202}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        sockets.grantedVersion = win32::WORD(row.version);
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
    const Row rows[] = {
        {"blanks", u"  localhost "},
        {"empty", u""},
        {"dotted", u"10.0.0.1"},
        {"non-ASCII", u"b\u00FCcher.example"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        [&] {
            fakes::InstalledBoxes b(boxes);
            fakes::InstalledSockets s(sockets);
            mdlResolution::ResolveHostAddress(row.host);
            ASSERT_EQ(sockets.lookedUp.size(), std::size_t{1});
            // In the ANSI code page: UTF-8 on Linux, the system's code page on Windows.
            EXPECT_EQ(win32::FromAnsi(sockets.lookedUp.front()), row.host);
            EXPECT_EQ(sockets.lookedUp.front(), win32::ToAnsi(row.host));
        }();
    }
}

TEST_F(MdlResolution, EntryWithoutAddressIsALookupFailure)
{
    sockets.addresses = Addresses{};
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    EXPECT_EQ(mdlResolution::ResolveHostAddress(u"h"), u"");
    ASSERT_EQ(boxes.boxes.size(), std::size_t{1});
    EXPECT_EQ(boxes.boxes[0].prompt.Units().rfind(u"Windows Sockets are not responding.", 0), 0u);
    ASSERT_FALSE(CallLog().empty());
    EXPECT_EQ(CallLog().back(), "WSACleanup");
}

TEST_F(MdlResolution, ByteHelpers)
{
    struct Row {
        const char *name;
        int word;
        int high;
        int low;
    };
    const Row rows[] = {
        {"0x0101", 0x0101, 1, 1}, {"0x0001", 0x0001, 0, 1}, {"0x0A02", 0x0A02, 10, 2},
        {"-1", -1, 0, 255},       {"-257", -257, 255, 255}, {"-32768", -32768, 128, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto w = static_cast<std::int16_t>(row.word);
        EXPECT_EQ(mdlResolution::HighByte(w), row.high);
        EXPECT_EQ(mdlResolution::LowByte(w), row.low);
        EXPECT_EQ(mdlPing::HighByte(w), row.high);
        EXPECT_EQ(mdlPing::LowByte(w), row.low);
    }
}

} // namespace
