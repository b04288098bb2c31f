// Every platform call on the echo and lookup paths fails in turn, the failing call stepped
// forward until a run has none left to fail. Each run must end with the messages and result
// that failure calls for, and, where the system lists them, leave no descriptor open. The real
// backends answer every call not failed: loopback and `localhost` only.
#include "net/mdlPing.h"
#include "net/mdlResolution.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/winsock.h"
#include "tests/support/shared.h"
#include "tests/support/sweep.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace win32;
using sweep::Sweep;

namespace {

// A failing call does not happen, except a release, which happens and then reports failure:
// the point is what our code does with the answer, not a leak made by the sweep.
class SweepSockets final : public SocketsApi
{
public:
    SweepSockets(Sweep &s, SocketsApi *real) : s_(s), real_(real) {}
    int WSAStartup(WORD v, WSADATA *d) override
    {
        return s_.Fails("WSAStartup") ? 10091 /* WSASYSNOTREADY */ : real_->WSAStartup(v, d);
    }
    int WSACleanup() override
    {
        int result = real_->WSACleanup();
        return s_.Fails("WSACleanup") ? SOCKET_ERROR : result;
    }
    int gethostname(char *name, int length) override
    {
        if (s_.Fails("gethostname")) {
            real_->WSASetLastError(WSAENETDOWN);
            return SOCKET_ERROR;
        }
        return real_->gethostname(name, length);
    }
    win32::hostent *gethostbyname(const char *name) override
    {
        if (s_.Fails("gethostbyname")) {
            real_->WSASetLastError(WSANO_RECOVERY);
            return nullptr;
        }
        return real_->gethostbyname(name);
    }
    int WSAGetLastError() override { return real_->WSAGetLastError(); }
    void WSASetLastError(int e) override { real_->WSASetLastError(e); }
    int getaddrinfo(const char *node, const char *service, const ADDRINFOA *hints,
                    ADDRINFOA **result) override
    {
        if (s_.Fails("getaddrinfo")) {
            *result = nullptr;
            return WSANO_RECOVERY;
        }
        return real_->getaddrinfo(node, service, hints, result);
    }
    void freeaddrinfo(ADDRINFOA *list) override { real_->freeaddrinfo(list); }
    int IdnToAscii(DWORD flags, const char16_t *unicode, int count, char16_t *ascii,
                   int asciiCount) override
    {
        return s_.Fails("IdnToAscii") ? 0
                                      : real_->IdnToAscii(flags, unicode, count, ascii, asciiCount);
    }

private:
    Sweep &s_;
    SocketsApi *real_;
};

class SweepIcmp final : public IcmpApi
{
public:
    SweepIcmp(Sweep &s, IcmpApi *real) : s_(s), real_(real) {}
    HANDLE IcmpCreateFile() override
    {
        return s_.Fails("IcmpCreateFile") ? INVALID_HANDLE_VALUE : real_->IcmpCreateFile();
    }
    BOOL IcmpCloseHandle(HANDLE h) override
    {
        BOOL result = real_->IcmpCloseHandle(h);
        return s_.Fails("IcmpCloseHandle") ? 0 : result;
    }
    DWORD IcmpSendEcho(HANDLE h, IPAddr to, const void *data, WORD size,
                       const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                       DWORD timeout) override
    {
        if (s_.Fails("IcmpSendEcho")) {
            LONG status = IP_GENERAL_FAILURE;
            std::memcpy(static_cast<char *>(reply) + offsetof(ICMP_ECHO_REPLY, Status), &status,
                        sizeof status);
            return 0;
        }
        return real_->IcmpSendEcho(h, to, data, size, options, reply, replySize, timeout);
    }
    HANDLE Icmp6CreateFile() override
    {
        return s_.Fails("Icmp6CreateFile") ? INVALID_HANDLE_VALUE : real_->Icmp6CreateFile();
    }
    DWORD Icmp6SendEcho2(HANDLE h, HANDLE event, void *apc, void *context,
                         const SOCKADDR_IN6 *source, const SOCKADDR_IN6 *to, const void *data,
                         WORD size, const IP_OPTION_INFORMATION *options, void *reply,
                         DWORD replySize, DWORD timeout) override
    {
        if (s_.Fails("Icmp6SendEcho2")) {
            LONG status = IP_GENERAL_FAILURE;
            std::memcpy(static_cast<char *>(reply) + offsetof(ICMPV6_ECHO_REPLY, Status), &status,
                        sizeof status);
            return 0;
        }
        return real_->Icmp6SendEcho2(h, event, apc, context, source, to, data, size, options, reply,
                                     replySize, timeout);
    }

private:
    Sweep &s_;
    IcmpApi *real_;
};

struct Box {
    int style;
    std::string pattern; // a regular expression for the whole prompt
};
using Boxes = std::vector<Box>;

std::string Joined(const std::vector<std::string> &calls)
{
    std::string all;
    for (const std::string &call : calls)
        all += (all.empty() ? "" : ", ") + call;
    return all;
}

class FaultSweep : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!fakes::IcmpAvailable())
            QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
    }

    // Runs `path` once per call it makes, failing each in turn, then once with none failed;
    // checks every run against `boxesFor`, keyed by the failed call ("" for none), and `check`.
    void SweepPath(const std::function<void()> &path, const std::map<std::string, Boxes> &boxesFor,
                   const std::function<void(const std::string &, const std::string &)> &check)
    {
        Sweep sweep;
        SweepSockets sockets(sweep, InstallSocketsApi(nullptr));
        InstallSocketsApi(&sockets);
        SweepIcmp icmp(sweep, InstallIcmpApi(nullptr));
        InstallIcmpApi(&icmp);
        sweep::PlatformSeams platformSeams(sweep);
        struct Restore {
            ~Restore()
            {
                InstallSocketsApi(nullptr);
                InstallIcmpApi(nullptr);
            }
        } restore;

        std::vector<std::string> failedInTurn;
        for (int failAt = 1;; ++failAt) {
            sweep = Sweep{};
            sweep.failAt = failAt;
            fakes::MessageRecorder recorder;
            fakes::InstalledBoxes installed(recorder);
            const std::optional<int> before = sweep::OpenDescriptors();
            path();
            const std::optional<int> after = sweep::OpenDescriptors();
            const std::string failed = sweep.failed;
            const std::string context = "failing call " + std::to_string(failAt) + " (" +
                                        (failed.empty() ? "none" : failed) + ") of " +
                                        Joined(sweep.calls);
            ASSERT_EQ(after, before) << context << ": a descriptor was left open";
            ASSERT_TRUE(boxesFor.count(failed)) << context << ": not expected to fail";
            const Boxes &expected = boxesFor.at(failed);
            ASSERT_EQ(recorder.boxes.size(), expected.size())
                << context << ": " << recorder.boxes.size() << " boxes";
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const fakes::Box &box = recorder.boxes[i];
                const std::string prompt = box.prompt.ToUtf8();
                ASSERT_EQ(box.style, expected[i].style) << context << ": " << prompt;
                ASSERT_TRUE(std::regex_match(prompt, std::regex(expected[i].pattern)))
                    << context << ": box " << prompt;
            }
            check(failed, context);
            if (HasFailure())
                return;
            // A failure early on the path leaves later calls unmade: every kind must have had
            // its turn by the time a run goes through untouched.
            if (failed.empty()) {
                for (const std::string &call : sweep.calls) {
                    bool had = false;
                    for (const std::string &f : failedInTurn)
                        had = had || f == call;
                    ASSERT_TRUE(had) << call << " never failed";
                }
                break;
            }
            failedInTurn.push_back(failed);
            ASSERT_LT(failAt, 50) << "the sweep does not end";
        }
    }

    // The echo of `address` with every call failed in turn: `noEchoCalls` (and every call when
    // the system gives that family no echo at all) end in a general failure, the rest answer.
    void SweepEcho(const char16_t *address, const std::vector<std::string> &noEchoCalls,
                   bool answers)
    {
        const std::string notResponding =
            "Windows Sockets for 32 bit Windows environments is not successfully responding\\.";
        const std::string cleanupFailed = "Windows Sockets error -1 occurred in Cleanup\\.";
        std::map<std::string, Boxes> boxes{
            {"", {}},
            // The echo goes out all the same; the clean-up then finds nothing started.
            {"WSAStartup", {{0, notResponding}, {48, cleanupFailed}}},
            {"IcmpCloseHandle", {}},
            {"WSACleanup", {{48, cleanupFailed}}},
        };
        for (const std::string &call : noEchoCalls)
            boxes[call] = {};
        std::int32_t result = 0;
        mdlPing::EchoReply reply{};
        SweepPath(
            [&] {
                reply = {};
                result = mdlPing::SendEcho(address, reply);
            },
            boxes,
            [&](const std::string &failed, const std::string &context) {
                bool noEcho = !answers;
                for (const std::string &call : noEchoCalls)
                    noEcho = noEcho || failed == call;
                if (noEcho) {
                    EXPECT_EQ(result, -IP_GENERAL_FAILURE) << context;
                    EXPECT_EQ(reply.Status, IP_GENERAL_FAILURE) << context;
                } else {
                    EXPECT_EQ(reply.Status, 0) << context;
                    EXPECT_TRUE(result == reply.RoundTripTime && result >= 0) << context;
                }
                // The layer's start-ups are balanced after every run.
                EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << context;
            });
    }

    // The lookup of `host` with every call failed in turn: `lookupCalls` end in the lookup's
    // box, as the failures before them do; an unfailed run, or a failed clean-up, finds `found`.
    void SweepLookup(const char16_t *host, const char16_t *found,
                     const std::vector<std::string> &lookupCalls)
    {
        const std::string noHostName = " Unable to successfully get Host Name\\.";
        std::map<std::string, Boxes> boxes{
            {"", {}},
            {"WSAStartup", {{0, "The 32-bit Windows Socket is not responding\\."}}},
            {"gethostname", {{0, "Windows Sockets error  10050 has occurred\\." + noHostName}}},
            {"LocalHostName", {{0, "Windows Sockets error  10050 has occurred\\." + noHostName}}},
            {"WSACleanup", {{0, "Socket error occurred in Cleanup\\."}}},
        };
        for (const std::string &call : lookupCalls)
            boxes[call] = {{0, "Windows Sockets are not responding\\." + noHostName}};
        qp::Text address;
        SweepPath([&] { address = mdlResolution::ResolveHostAddress(host); }, boxes,
                  [&](const std::string &failed, const std::string &context) {
                      const bool resolved = failed.empty() || failed == "WSACleanup";
                      EXPECT_EQ(address, resolved ? qp::Text(found) : qp::Text())
                          << context << ": " << address.ToUtf8();
                      EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << context;
                  });
    }
};

TEST_F(FaultSweep, SendEcho)
{
    SweepEcho(u"127.0.0.1", {"socket(datagram)", "socket(raw)", "IcmpCreateFile", "IcmpSendEcho"},
              true);
}

// The same over ICMPv6 to ::1. Where the system has no ICMPv6 echo (Wine), every run reads as
// a failure, the unfailed one too, and none as a success.
TEST_F(FaultSweep, SendEcho6)
{
    mdlPing::EchoReply probe{};
    fakes::MessageRecorder quiet;
    const bool answers = [&] {
        fakes::InstalledBoxes b(quiet);
        return mdlPing::SendEcho(u"::1", probe) >= 0;
    }();
    SweepEcho(u"::1", {"socket6(datagram)", "socket6(raw)", "Icmp6CreateFile", "Icmp6SendEcho2"},
              answers);
}

// IPv6 literal text is read by getaddrinfo alone; when that fails, the box.
TEST_F(FaultSweep, ResolveIpv6Literal)
{
    SweepLookup(u"[::1]", u"::1", {"getaddrinfo"});
}

TEST_F(FaultSweep, ResolveHostAddress)
{
    SweepLookup(u"localhost", u"127.0.0.1", {"gethostbyname", "LookupIPv4"});
}

} // namespace
