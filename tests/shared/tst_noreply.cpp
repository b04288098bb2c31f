// What an echo returns and leaves in its record: a reply its time, and an echo that got no reply
// never reads as success, also when the library left the record unwritten and told the reason
// only in its last error.
#include "net/mdlPing.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using fakes::CallLog;

namespace {

class NoReply : public fakes::NetworkFixture
{
};

TEST_F(NoReply, SendEcho)
{
    using Error = std::optional<win32::DWORD>;
    const Error none;
    struct Row {
        const char *name;
        int count;
        bool writes;
        int writtenStatus;
        Error libraryError; // nullopt: not set
        int errorBefore;    // the thread's last error before SendEcho
        int callerStatus;
        int status;
        int result;
    };
    const Row rows[] = {
        // The record left as it was: the last error decides.
        {"no host, 1214", 0, false, 0, Error(1214), 0, 0, 11018, -11018},
        {"no permission, 5", 0, false, 0, Error(5), 0, 0, 11050, -11050},
        {"invalid handle, 87", 0, false, 0, Error(87), 0, 0, 11050, -11050},
        {"other error", 0, false, 0, Error(10050), 0, 0, 11050, -11050},
        // Nothing written and a status 0 would read as success: it reads as a general failure.
        {"nothing written, no error said, fresh record", 0, false, 0, none, 0, 0, 11050, -11050},
        // A 1214 of an earlier call is not this echo's reason.
        {"stale 1214", 0, false, 0, none, 1214, 0, 11050, -11050},
        // A status 0 written with no reply is no success either.
        {"status 0 written, no reply", 0, true, 0, Error(1214), 0, 0, 11018, -11018},

        // What the library or the caller put there stands.
        {"timed out, 1214 said", 0, true, 11010, Error(1214), 0, 0, 11010, -11010},
        {"caller's status, unwritten", 0, false, 0, Error(1214), 0, 42, 42, -42},
        {"nothing written, caller's status", 0, false, 0, none, 0, 42, 42, -42},
        {"timed out", 0, true, 11010, none, 0, 0, 11010, -11010},
        {"reply", 1, true, 0, none, 0, 0, 0, 7},
        {"reply, 1214 stale", 1, true, 0, none, 1214, 0, 0, 7},
        {"reply, 1214 said", 1, true, 0, Error(1214), 0, 0, 0, 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        fakes::EchoScript script;
        script.count = win32::DWORD(row.count);
        script.writes = row.writes;
        script.status = row.writtenStatus;
        script.statusOnly = row.writtenStatus != 0;
        script.roundTripTime = 7;
        script.lastError = row.libraryError;
        icmp.scripts = {script};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);

        mdlPing::EchoReply reply;
        std::memset(&reply, 0, sizeof reply);
        reply.Status = row.callerStatus;
        reply.RoundTripTime = 99;
        win32::SetLastError(win32::DWORD(row.errorBefore));
        EXPECT_EQ(mdlPing::SendEcho(u"0.0.0.0", reply), row.result);
        EXPECT_EQ(reply.Status, row.status);
        if (row.count == 0) {
            EXPECT_NE(mdlPing::EchoStatusText(reply.Status), qp::Text(u"[ ip success ]"));
        }
        if (!row.writes || row.writtenStatus != 0) {
            // Of the fields left unwritten, only Status changes (a status written alone is all
            // the library wrote).
            EXPECT_EQ(reply.RoundTripTime, 99);
        }
        // The echo's calls are the same as ever: the mend adds none of the sockets or ICMP.
        EXPECT_EQ(CallLog(),
                  (std::vector<std::string>{
                      "WSAStartup 0x0101", "IcmpCreateFile",
                      "IcmpSendEcho ok 00000000 size=9 options=null reply=278 timeout=255",
                      "IcmpCloseHandle ok", "WSACleanup"}));
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// The status words the user then sees.
TEST_F(NoReply, StatusWords)
{
    struct Row {
        const char *name;
        win32::DWORD libraryError;
        const char16_t *words;
    };
    const Row rows[] = {
        {"1214", 1214, u"[ ip bad destination ]"},
        {"5", 5, u"[ ip general failure ]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        fakes::EchoScript script;
        script.count = 0;
        script.writes = false;
        script.lastError = row.libraryError;
        icmp.scripts = {script};
        fakes::InstalledBoxes b(boxes);
        fakes::InstalledSockets s(sockets);
        fakes::InstalledIcmp i(icmp);
        mdlPing::EchoReply reply;
        std::memset(&reply, 0, sizeof reply);
        mdlPing::SendEcho(u"0.0.0.0", reply);
        EXPECT_EQ(mdlPing::EchoStatusText(reply.Status), row.words);
    }
}

} // namespace
