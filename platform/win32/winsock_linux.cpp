#include "platform/win32/ansi.h"
#include "platform/win32/resolver_linux.h"
#include "platform/win32/winsock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstddef>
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

// IPv4's socket address as Windows lays it out.
struct SocketAddress4 {
    short family;
    WORD port;
    BYTE address[4];
    BYTE zero[8];
};
static_assert(sizeof(SocketAddress4) == 16);

// One entry of getaddrinfo's list with everything its tokens point at; the record first, so
// that freeaddrinfo finds the entry from it. ai_next's token is only valid on the thread that
// made it: `next` is the real link.
struct AddressEntry {
    ADDRINFOA info;
    union {
        SocketAddress4 v4;
        SOCKADDR_IN6 v6;
    } address;
    AddressEntry *next;
    char canonicalName[NI_MAXHOST];
};
static_assert(offsetof(AddressEntry, info) == 0);

// An IPv6 literal read without asking the resolver, with its zone by number or by name; false
// for anything else.
bool ParseIpv6Literal(const std::string &text, Address6 &out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    sockaddr_in6 sin6;
    std::memcpy(&sin6, list->ai_addr, sizeof sin6);
    ::freeaddrinfo(list);
    std::memcpy(out.bytes.data(), &sin6.sin6_addr, 16);
    out.scope = sin6.sin6_scope_id;
    return true;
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
        // Into the zeroed record: the texts' own bytes, with no padding written twice (this
        // runs on every echo).
        static constexpr char description[] = "Quintarel sockets layer over Linux";
        static constexpr char status[] = "Running";
        static_assert(sizeof description <= WSADESCRIPTION_LEN &&
                      sizeof status <= WSASYS_STATUS_LEN);
        std::memcpy(data->szDescription, description, sizeof description);
        std::memcpy(data->szSystemStatus, status, sizeof status);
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

    // IPv4 and IPv6 only, by name or as literal text; the service is not looked up, so only
    // its absence is accepted. The order: IPv6 then IPv4 when either family will do.
    int getaddrinfo(const char *node, const char *service, const ADDRINFOA *hints,
                    ADDRINFOA **result) override
    {
        if (!result)
            return WSAEFAULT;
        *result = nullptr;
        if (!Started())
            return lastError = WSANOTINITIALISED;
        const int family = hints ? hints->ai_family : 0;
        if (family != 0 && family != kAddressFamilyInet && family != kAddressFamilyInet6)
            return WSAEAFNOSUPPORT;
        if (!node || (service && *service))
            return WSAHOST_NOT_FOUND;
        const bool numeric = hints && (hints->ai_flags & AI_NUMERICHOST);
        const bool want4 = family != kAddressFamilyInet6, want6 = family != kAddressFamilyInet;
        LookupResult found;
        std::array<BYTE, 4> bytes;
        Address6 literal;
        const qp::Text text = FromAnsi(node);
        if (ParseDottedQuad(text, bytes)) {
            if (want4)
                found.addresses.push_back(bytes);
        } else if (ParseIpv6Literal(node, literal)) {
            if (want6)
                found.addresses6.push_back(literal);
        } else if (numeric) {
            return WSAHOST_NOT_FOUND;
        } else {
            std::string query;
            if (text.empty()) {
                // As on Windows, the empty name stands for this machine.
                if (int error = CurrentResolver().LocalHostName(query); error != 0)
                    return WsaErrorFromLookup(EAI_SYSTEM, error);
            } else {
                query = IsAscii(text.View()) ? text.ToUtf8() : ToAce(text);
            }
            if (query.empty())
                return WsaErrorFromLookup(EAI_NONAME, 0);
            LookupResult six, four;
            if (want6)
                six = CurrentResolver().LookupIPv6(query);
            if (want4)
                four = CurrentResolver().LookupIPv4(query);
            if (six.gaiError != 0 && (!want4 || four.gaiError != 0))
                return WsaErrorFromLookup(six.gaiError, six.sysErrno);
            if (!want6 && four.gaiError != 0)
                return WsaErrorFromLookup(four.gaiError, four.sysErrno);
            found.canonicalName =
                !six.canonicalName.empty() ? six.canonicalName : four.canonicalName;
            found.addresses6 = std::move(six.addresses6);
            found.addresses = std::move(four.addresses);
        }
        if (found.addresses.empty() && found.addresses6.empty())
            return WSANO_DATA;
        AddressEntry *first = nullptr, **link = &first;
        auto add = [&](int entryFamily) {
            auto *e = new AddressEntry{};
            e->info.ai_family = entryFamily;
            e->info.ai_addr = MakePtr32(&e->address);
            *link = e;
            link = &e->next;
            return e;
        };
        for (const Address6 &a : found.addresses6) {
            AddressEntry *e = add(kAddressFamilyInet6);
            e->address.v6.sin6_family = kAddressFamilyInet6;
            std::memcpy(e->address.v6.sin6_addr, a.bytes.data(), 16);
            e->address.v6.sin6_scope_id = a.scope;
            e->info.ai_addrlen = sizeof(SOCKADDR_IN6);
        }
        for (const auto &a : found.addresses) {
            AddressEntry *e = add(kAddressFamilyInet);
            e->address.v4.family = kAddressFamilyInet;
            std::memcpy(e->address.v4.address, a.data(), 4);
            e->info.ai_addrlen = sizeof(SocketAddress4);
        }
        for (AddressEntry *e = first; e; e = e->next)
            e->info.ai_next = MakePtr32(e->next ? &e->next->info : nullptr);
        std::strncpy(first->canonicalName, found.canonicalName.c_str(), NI_MAXHOST - 1);
        first->info.ai_canonname = MakePtr32(first->canonicalName);
        *result = &first->info;
        return 0;
    }

    void freeaddrinfo(ADDRINFOA *list) override
    {
        auto *e = reinterpret_cast<AddressEntry *>(list);
        while (e) {
            AddressEntry *next = e->next;
            delete e;
            e = next;
        }
    }

    int WSAGetLastError() override { return lastError; }
    void WSASetLastError(int error) override { lastError = error; }

    // Through libidn2, as the lookups here convert a name.
    int IdnToAscii(DWORD, const char16_t *unicode, int count, char16_t *ascii,
                   int asciiCount) override
    {
        if (!unicode)
            return 0;
        const std::u16string_view name = count < 0
                                             ? std::u16string_view(unicode)
                                             : std::u16string_view(unicode, std::size_t(count));
        const std::string ace = name.empty() ? std::string() : ToAce(qp::Text(name));
        if (ace.empty())
            return 0;
        const int needed = int(ace.size()) + (count < 0 ? 1 : 0);
        if (!ascii || asciiCount == 0)
            return needed;
        if (asciiCount < needed)
            return 0;
        std::copy(ace.begin(), ace.end(), ascii);
        if (count < 0)
            ascii[ace.size()] = u'\0';
        return needed;
    }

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
