// Windows Sockets 1.1 of the system, through the layer's default backend. Lookups use only
// `localhost` and dotted text.
#include "platform/win32/winsock.h"
#include "tests/support/shared.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using namespace win32;

// The entry and its list hold 32-bit pointers, so the list and then its first element are each
// resolved before the copy. A missing or empty list leaves 0.0.0.0. Four bytes are copied without
// a look at h_length, so callers assert that it is 4 first.
std::array<BYTE, 4> FirstAddress(const hostent *entry)
{
    std::array<BYTE, 4> bytes{};
    auto *list = static_cast<PTR32 *>(ResolvePtr32(entry->h_addr_list));
    if (list && list[0])
        std::memcpy(bytes.data(), ResolvePtr32(list[0]), bytes.size());
    return bytes;
}

// Gives each test one startup and one matching cleanup. If the startup assertion fails, the test
// body is skipped but TearDown still runs. The startup tests below use plain TEST because they
// count these calls themselves.
class WinsockWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        std::memset(&data, 0, sizeof data);
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
};

TEST(WinsockWindowsStartup, GrantsVersionOnePointOneWithSockets)
{
    WSADATA data;
    std::memset(&data, 0, sizeof data);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    // Read as signed, a count above 32767 turns negative and fails: 65535 becomes -1.
    EXPECT_GE(static_cast<short>(data.iMaxSockets), 1);
    EXPECT_NE(data.szDescription[0], '\0');
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(WinsockWindowsStartup, OneCleanupTooManyFailsWithNotInitialised)
{
    WSADATA data;
    std::memset(&data, 0, sizeof data);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSACleanup(), 0);
    // Startups are counted per process, so this fails only while no other startup is outstanding.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockWindows, LocalhostIsLoopback)
{
    hostent *entry = gethostbyname("localhost");
    ASSERT_NE(entry, nullptr) << "error " << WSAGetLastError();
    EXPECT_EQ(entry->h_addrtype, kAddressFamilyInet);
    ASSERT_EQ(entry->h_length, 4);
    EXPECT_EQ(FirstAddress(entry), (std::array<BYTE, 4>{127, 0, 0, 1}));
}

class DottedText : public WinsockWindows, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(DottedText, IsItsOwnAddress)
{
    hostent *entry = gethostbyname(GetParam());
    ASSERT_NE(entry, nullptr) << "error " << WSAGetLastError();
    ASSERT_EQ(entry->h_length, 4);
    std::array<BYTE, 4> bytes = FirstAddress(entry);
    std::string text = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                       std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    EXPECT_EQ(text, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Addresses, DottedText,
                         ::testing::Values("127.0.0.1", "10.1.2.3", "192.168.0.1", "0.0.0.0",
                                           "255.255.255.255"));

TEST_F(WinsockWindows, HostNameFitsTheBuffer)
{
    char name[256];
    // With no zero byte beforehand, a terminator found later was written by the call; without one
    // strnlen returns 256 and the last check fails.
    std::memset(name, 'x', sizeof name);
    ASSERT_NE(gethostname(name, sizeof name), SOCKET_ERROR) << "error " << WSAGetLastError();
    std::size_t length = strnlen(name, sizeof name);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, sizeof name);
}

TEST_F(WinsockWindows, TheLastErrorIsThreadState)
{
    WSASetLastError(WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    WSASetLastError(0);
    EXPECT_EQ(WSAGetLastError(), 0);
}

} // namespace
