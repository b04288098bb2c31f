// The network module over the system's own ICMP library and sockets: an echo to loopback is
// answered with the request's text, and an address that names no host never reads as success.
#include "net/mdlPing.h"
#include "platform/toolkit/msgbox.h"
#include "platform/win32/icmpapi.h"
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

} // namespace
