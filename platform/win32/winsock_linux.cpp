#include "platform/win32/ansi.h"
#include "platform/win32/resolver_linux.h"
#include "platform/win32/winsock.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <idn2.h>
#include <netdb.h>
#include <string>
#include <vector>

namespace win32 {

namespace {

thread_local int lastError = 0;

// The entry gethostbyname hands out, with everything its tokens point at.
struct HostEntryStorage {
    hostent entry{};
    std::string name;
    std::vector<std::array<BYTE, 4>> addresses;
    std::vector<PTR32> addressList;
    PTR32 aliasList[1] = {0};
};
thread_local HostEntryStorage hostStorage;

bool IsAscii(std::u16string_view text)
{
    for (char16_t c : text)
        if (c > 0x7F)
            return false;
    return true;
}

// Strict dotted quad, the only text given back without asking the resolver.
bool ParseDottedQuad(const qp::Text &text, std::array<BYTE, 4> &bytes)
{
    in_addr address;
    if (!IsAscii(text.View()) || ::inet_pton(AF_INET, text.ToUtf8().c_str(), &address) != 1)
        return false;
    std::memcpy(bytes.data(), &address.s_addr, 4);
    return true;
}

// An internationalised name's ASCII form, as the resolver and the DNS know it: mapped and
// encoded by the rules of UTS #46 without its transitional mappings, as browsers and glibc's
// own AI_IDN do. Empty for text that is no name.
std::string ToAce(const qp::Text &text)
{
    char *ace = nullptr;
    if (::idn2_to_ascii_8z(text.ToUtf8().c_str(), &ace, IDN2_NONTRANSITIONAL) != IDN2_OK)
        return {};
    std::string out(ace);
    ::idn2_free(ace);
    return out;
}

class LinuxSockets final : public SocketsApi
{
public:
    int WSAStartup(WORD wVersionRequested, WSADATA *data) override
    {
        BYTE major = wVersionRequested & 0xFF;
        BYTE minor = wVersionRequested >> 8;
        if (!data)
            return WSAEFAULT;
        if (major < 1)
            return WSAVERNOTSUPPORTED;
        // This layer speaks 1.1 at most; a higher request is granted 1.1.
        WORD granted = (major > 1 || minor > 1) ? WORD{0x0101} : wVersionRequested;
        std::memset(data, 0, sizeof *data);
        data->wVersion = granted;
        data->wHighVersion = 0x0101;
        std::strncpy(data->szDescription, "Quintarel sockets layer over Linux", WSADESCRIPTION_LEN);
        std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
        data->iMaxSockets = 32767;
        data->iMaxUdpDg = 65467;
        ++startups;
        return 0;
    }

    int WSACleanup() override
    {
        int outstanding = startups.load();
        while (outstanding > 0 && !startups.compare_exchange_weak(outstanding, outstanding - 1)) {
        }
        if (outstanding <= 0) {
            lastError = WSANOTINITIALISED;
            return SOCKET_ERROR;
        }
        return 0;
    }

    int gethostname(char *name, int namelen) override
    {
        if (!Started())
            return Fail(WSANOTINITIALISED);
        if (!name || namelen <= 0)
            return Fail(WSAEFAULT);
        std::string host;
        if (CurrentResolver().LocalHostName(host) != 0)
            return Fail(WSAENETDOWN);
        if (host.size() + 1 > static_cast<std::size_t>(namelen))
            return Fail(WSAEFAULT);
        std::memcpy(name, host.c_str(), host.size() + 1);
        return 0;
    }

    hostent *gethostbyname(const char *name) override
    {
        if (!Started())
            return FailNull(WSANOTINITIALISED);
        const qp::Text text = FromAnsi(name ? name : "");
        std::array<BYTE, 4> bytes;
        if (ParseDottedQuad(text, bytes))
            return Store(text.ToUtf8(), {bytes});

        std::string query;
        if (text.empty()) {
            // As on Windows, the empty name stands for this machine.
            if (int error = CurrentResolver().LocalHostName(query); error != 0)
                return FailNull(WsaErrorFromLookup(EAI_SYSTEM, error));
        } else if (IsAscii(text.View())) {
            query = text.ToUtf8();
        } else {
            query = ToAce(text);
            if (query.empty()) // not a name any resolver could know
                return FailNull(WsaErrorFromLookup(EAI_NONAME, 0));
        }
        LookupResult found = CurrentResolver().LookupIPv4(query);
        if (found.gaiError != 0)
            return FailNull(WsaErrorFromLookup(found.gaiError, found.sysErrno));
        if (found.addresses.empty())
            return FailNull(WSANO_DATA);
        return Store(found.canonicalName.empty() ? query : found.canonicalName,
                     std::move(found.addresses));
    }

    int WSAGetLastError() override { return lastError; }
    void WSASetLastError(int error) override { lastError = error; }

private:
    bool Started() const { return startups.load() > 0; }

    static int Fail(int error)
    {
        lastError = error;
        return SOCKET_ERROR;
    }

    static hostent *FailNull(int error)
    {
        lastError = error;
        return nullptr;
    }

    static hostent *Store(std::string name, std::vector<std::array<BYTE, 4>> addresses)
    {
        HostEntryStorage &s = hostStorage;
        s.name = std::move(name);
        s.addresses = std::move(addresses);
        s.addressList.clear();
        for (auto const &a : s.addresses)
            s.addressList.push_back(MakePtr32(a.data()));
        s.addressList.push_back(0);
        s.entry.h_name = MakePtr32(s.name.c_str());
        s.entry.h_aliases = MakePtr32(s.aliasList);
        s.entry.h_addrtype = kAddressFamilyInet;
        s.entry.h_length = 4;
        s.entry.h_addr_list = MakePtr32(s.addressList.data());
        return &s.entry;
    }

    std::atomic<int> startups{0};
};

} // namespace

SocketsApi &SystemSockets()
{
    static LinuxSockets system;
    return system;
}

} // namespace win32
