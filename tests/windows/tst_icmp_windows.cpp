// The ICMP library of the system, through the layer's default backend, against loopback and an
// address that names no host.
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace win32;

constexpr IPAddr kLoopback = 0x0100007F; // 127.0.0.1: bytes 7F 00 00 01 in memory
constexpr IPAddr kNoHost = 0;            // 0.0.0.0
constexpr char kRequest[] = "Echo This";
constexpr WORD kRequestSize = 9;
constexpr DWORD kReplySize = 278; // the record and the 250-character text area after it
constexpr DWORD kTimeoutMs = 255;

struct Echo {
    DWORD count = 0;
    DWORD lastError = 0;
    std::array<unsigned char, kReplySize> buffer{};

    ICMP_ECHO_REPLY Head() const
    {
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, buffer.data(), sizeof head);
        return head;
    }
};

Echo SendOne(HANDLE handle, IPAddr destination)
{
    Echo echo;
    SetLastError(ERROR_SUCCESS);
    echo.count = IcmpSendEcho(handle, destination, kRequest, kRequestSize, nullptr,
                              echo.buffer.data(), kReplySize, kTimeoutMs);
    echo.lastError = GetLastError();
    return echo;
}

class IcmpWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handle_ = IcmpCreateFile();
        if (handle_ == INVALID_HANDLE_VALUE)
            QP_SKIP_OR_FAIL("IcmpCreateFile gave no handle");
    }

    void TearDown() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            EXPECT_NE(IcmpCloseHandle(handle_), 0);
        }
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(IcmpWindows, LoopbackAnswersWithTheEchoedRequest)
{
    Echo echo = SendOne(handle_, kLoopback);
    if (echo.count == 0 && echo.lastError == ERROR_ACCESS_DENIED)
        QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
    ASSERT_EQ(echo.count, 1u) << "last error " << echo.lastError;
    ICMP_ECHO_REPLY head = echo.Head();
    EXPECT_EQ(head.Status, IP_SUCCESS);
    EXPECT_EQ(head.Address, kLoopback);
    EXPECT_GE(head.RoundTripTime, 0);
    EXPECT_LE(head.RoundTripTime, static_cast<LONG>(kTimeoutMs));
    ASSERT_EQ(head.DataSize, kRequestSize);
    // The echoed data lies inside the caller's buffer, after the record.
    auto *data = static_cast<unsigned char *>(ResolvePtr32(head.Data));
    ASSERT_GE(data, echo.buffer.data() + sizeof head);
    ASSERT_LE(data + kRequestSize, echo.buffer.data() + echo.buffer.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), kRequestSize), kRequest);
}

// Windows' library measures milliseconds only: an answered echo has no finer figure.
TEST_F(IcmpWindows, NoFinerTimeThanMilliseconds)
{
    Echo echo = SendOne(handle_, kLoopback);
    if (echo.count == 0 && echo.lastError == ERROR_ACCESS_DENIED)
        QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
    ASSERT_EQ(echo.count, 1u) << "last error " << echo.lastError;
    EXPECT_EQ(LastFineRoundTripUs(), -1);
}

TEST_F(IcmpWindows, EveryEchoOfASessionIsAnswered)
{
    for (int i = 0; i < 5; ++i) {
        Echo echo = SendOne(handle_, kLoopback);
        if (echo.count == 0 && echo.lastError == ERROR_ACCESS_DENIED)
            QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
        ASSERT_EQ(echo.count, 1u) << "echo " << i << ", last error " << echo.lastError;
        EXPECT_EQ(echo.Head().Status, IP_SUCCESS) << "echo " << i;
    }
}

// What the program needs of an address that names no host: no reply, and a failure it can tell
// from success. The system either writes the status or leaves the record as it was and says why
// in the last error.
TEST_F(IcmpWindows, NoHostGivesNoReplyAndNoSuccess)
{
    Echo echo = SendOne(handle_, kNoHost);
    EXPECT_EQ(echo.count, 0u);
    LONG status = echo.Head().Status;
    if (status == IP_SUCCESS) {
        EXPECT_EQ(echo.lastError, ERROR_INVALID_NETNAME)
            << "record not written, and the last error does not say bad destination";
    } else {
        EXPECT_EQ(status, IP_BAD_DESTINATION);
    }
}

// A probe's options through the system's library over loopback: its size (the reply buffer the
// record, the data and an ICMP error's 8 bytes), a TTL, don't-fragment, and a chosen source
// where the system has IcmpSendEcho2Ex. Options with TTL 0 take the system's TTL.
TEST_F(IcmpWindows, ProbeOptionsOverLoopback)
{
    struct Row {
        const char *name;
        WORD size;
        BYTE ttl, flags;
        bool fromLoopback;
    };
    const Row rows[] = {
        {"size 0", 0, 0, 0, false},
        {"size 1400", 1400, 0, 0, false},
        {"size 2000, don't fragment", 2000, 0, 0x02, false},
        {"size 65500", 65500, 0, 0, false},
        {"ttl 1 stays on loopback", 9, 1, 0, false},
        {"ttl 255 and don't fragment", 300, 255, 0x02, false},
        {"from 127.0.0.1", 9, 0, 0, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<char> request(r.size, 'p');
        std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) +
                                          std::max<std::size_t>(250, r.size + 8u));
        IP_OPTION_INFORMATION options{};
        options.Ttl = r.ttl;
        options.Flags = r.flags;
        SetLastError(ERROR_SUCCESS);
        DWORD count;
        if (r.fromLoopback) {
            if (!CanChooseSource()) {
                std::printf("%s: this system has no IcmpSendEcho2Ex\n", r.name);
                continue;
            }
            count = IcmpSendEcho2Ex(handle_, nullptr, nullptr, nullptr, kLoopback, kLoopback,
                                    request.data(), r.size, &options, buffer.data(),
                                    DWORD(buffer.size()), 1000);
        } else {
            count = IcmpSendEcho(handle_, kLoopback, request.data(), r.size, &options,
                                 buffer.data(), DWORD(buffer.size()), 1000);
        }
        const DWORD lastError = GetLastError();
        if (count == 0 && lastError == ERROR_ACCESS_DENIED)
            QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, buffer.data(), sizeof head);
        EXPECT_EQ(count, 1u) << "status " << head.Status << ", last error " << lastError;
        EXPECT_EQ(head.Status, IP_SUCCESS);
        EXPECT_EQ(head.DataSize, r.size);
    }
    // Windows' library discards an answer after its time-out: no echo is numbered for one.
    EXPECT_FALSE(TellsLateAnswers());
    EXPECT_EQ(LastEchoNumber(), 0u);
}

TEST(IcmpWindowsHandle, AnInvalidHandleGivesNoReply)
{
    Echo echo = SendOne(INVALID_HANDLE_VALUE, kLoopback);
    EXPECT_EQ(echo.count, 0u);
    EXPECT_TRUE(echo.Head().Status != IP_SUCCESS || echo.lastError != ERROR_SUCCESS);
}

} // namespace
