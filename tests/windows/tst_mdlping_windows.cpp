// The network module over the system's own ICMP library and sockets: an echo to loopback is
// answered with the request's text, and an address that names no host never reads as success.
#include "net/mdlPing.h"
#include "platform/toolkit/msgbox.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <string>
#include <vector>

namespace {

TEST(MdlPingWindows, LoopbackIsAnsweredWithTheRequest)
{
    fakes::MessageRecorder boxes;
    fakes::InstalledBoxes installed(boxes);
    mdlPing::EchoReply reply{};
    const std::int32_t result = mdlPing::SendEcho(u"127.0.0.1", reply);
    if (reply.Status == win32::IP_GENERAL_FAILURE)
        QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().prompt.ToUtf8();
    ASSERT_EQ(reply.Status, win32::IP_SUCCESS);
    EXPECT_EQ(result, reply.RoundTripTime);
    EXPECT_GE(reply.RoundTripTime, 0);
    EXPECT_EQ(reply.DataSize, 9);
    EXPECT_EQ(std::u16string_view(reply.ReplyData, 9), u"Echo This");
    EXPECT_EQ(mdlPing::EchoStatusText(reply.Status), u"[ ip success ]");
}

TEST(MdlPingWindows, NoHostIsABadDestination)
{
    fakes::MessageRecorder boxes;
    fakes::InstalledBoxes installed(boxes);
    mdlPing::EchoReply reply{};
    const std::int32_t result = mdlPing::SendEcho(u"0.0.0.0", reply);
    EXPECT_EQ(reply.Status, win32::IP_BAD_DESTINATION);
    EXPECT_EQ(result, -win32::IP_BAD_DESTINATION);
    EXPECT_EQ(mdlPing::EchoStatusText(reply.Status), u"[ ip bad destination ]");
    EXPECT_TRUE(boxes.boxes.empty());
}

// The system's ICMPv6 calls, found late from iphlpapi: where they answer, ::1 is answered as
// 127.0.0.1 is; where they are not implemented (Wine: ERROR_CALL_NOT_IMPLEMENTED), every echo
// of a session reads as a failure, never a success, and nothing crashes.
TEST(MdlPingWindows, Ipv6LoopbackIsAnsweredOrAFailure)
{
    win32::SetLastError(win32::ERROR_SUCCESS);
    win32::HANDLE handle = win32::Icmp6CreateFile();
    const win32::DWORD createError = win32::GetLastError();
    const bool implemented = handle != win32::INVALID_HANDLE_VALUE;
    // Found late in iphlpapi (which would say ERROR_PROC_NOT_FOUND, 127, had it not been), and
    // either working or, as under Wine, not implemented.
    if (!implemented) {
        EXPECT_EQ(createError, win32::ERROR_CALL_NOT_IMPLEMENTED);
    }
    win32::IcmpCloseHandle(handle);

    fakes::MessageRecorder boxes;
    fakes::InstalledBoxes installed(boxes);
    for (int i = 0; i < 5; ++i) {
        mdlPing::EchoReply reply{};
        const std::int32_t result = mdlPing::SendEcho(u"::1", reply);
        if (implemented) {
            EXPECT_EQ(reply.Status, win32::IP_SUCCESS);
            EXPECT_EQ(result, reply.RoundTripTime);
            EXPECT_EQ(std::u16string_view(reply.ReplyData, 9), u"Echo This");
        } else {
            EXPECT_EQ(reply.Status, win32::IP_GENERAL_FAILURE);
            EXPECT_EQ(result, -win32::IP_GENERAL_FAILURE);
            EXPECT_EQ(mdlPing::EchoStatusText(reply.Status), u"[ ip general failure ]");
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
