#include "net/mdlResolution.h"
#include "net/address6.h"

#include "platform/toolkit/msgbox.h"
#include "platform/win32/ansi.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/winsock.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace mdlResolution {
namespace {

using qp::Text;

constexpr int kHostNameLength = 256;
constexpr int kMinimumSockets = 1;
constexpr char16_t kNoHostName[] = u"Unable to successfully get Host Name.";
// A failed lookup that took less came without waiting out any name server: the shortest wait
// a resolver gives a server is a second.
constexpr win32::DWORD kAtOnceMs = 500;

// A number as the message shows it: a blank where a minus sign would stand.
Text SignedText(int number)
{
    return number < 0 ? Text::Number(number) : u" " + Text::Number(number);
}

// The name as the lookups are given it: in the ANSI code page, or, for a name that code page
// cannot hold (it would be looked up with '?' for the letters it lacks), its ASCII form;
// nullopt when it has neither.
std::optional<std::string> LookupName(const Text &host)
{
    std::string ansi = win32::ToAnsi(host.View());
    if (win32::FromAnsi(ansi) == host)
        return ansi;
    std::u16string ascii(256, u'\0');
    const int length =
        win32::IdnToAscii(0, host.data(), int(host.size()), ascii.data(), int(ascii.size()));
    if (length <= 0)
        return std::nullopt;
    ascii.resize(std::size_t(length));
    ansi.clear();
    for (char16_t unit : ascii) {
        if (unit == u'\0' || unit >= 0x80)
            return std::nullopt;
        ansi += char(unit);
    }
    return ansi;
}

// The first IPv6 address getaddrinfo gives for `name` (in the ANSI code page), as text; empty
// when it gives none. `literal`: only literal text is read, the resolver is not asked.
Text FirstIpv6Address(const std::string &name, bool literal)
{
    win32::ADDRINFOA hints{};
    hints.ai_family = win32::kAddressFamilyInet6;
    hints.ai_flags = literal ? win32::AI_NUMERICHOST : 0;
    win32::ADDRINFOA *list = nullptr;
    if (win32::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
        return {};
    Text text;
    // As with the IPv4 entry, every record is copied out before it is read.
    win32::ADDRINFOA entry{};
    for (void *at = list; at && text.empty(); at = win32::ResolvePtr32(entry.ai_next)) {
        win32::RtlMoveMemory(&entry, at, sizeof entry);
        void *address = win32::ResolvePtr32(entry.ai_addr);
        if (entry.ai_family != win32::kAddressFamilyInet6 || !address ||
            entry.ai_addrlen < sizeof(win32::SOCKADDR_IN6))
            continue;
        win32::SOCKADDR_IN6 socketAddress;
        win32::RtlMoveMemory(&socketAddress, address, sizeof socketAddress);
        address6::Address a;
        std::copy(std::begin(socketAddress.sin6_addr), std::end(socketAddress.sin6_addr),
                  a.bytes.begin());
        a.zone = socketAddress.sin6_scope_id;
        text = address6::ToText(a);
    }
    win32::freeaddrinfo(list);
    return text;
}

// Whether the address text stands for one that means nothing without a zone and has none: its
// echoes can only be bad destinations, the same on every socket, and the user is told why once.
bool MissesItsZone(const Text &text)
{
    const std::optional<address6::Address> parsed = address6::FromText(text);
    return parsed && address6::MissesZone(*parsed);
}

} // namespace

Text ResolveHostAddress(const Text &host)
{
    if (!StartLookupSockets())
        return {};

    char hostName[kHostNameLength] = {};
    if (win32::gethostname(hostName, kHostNameLength) == win32::SOCKET_ERROR) {
        int error = win32::WSAGetLastError();
        toolkit::MsgBox(u"Windows Sockets error " + SignedText(error) + u" has occurred. " +
                        kNoHostName);
        StopLookupSockets();
        return {};
    }

    // Text with a colon is no name and no dotted address: IPv6 literal text goes straight to
    // its address, and any other such text gets the box the IPv4 lookup would end in, without
    // asking a name server about it.
    if (address6::LooksLikeIpv6(host)) {
        // The bracketed form too.
        Text literal = host;
        if (literal.size() > 2 && literal.front() == u'[' && literal.back() == u']')
            literal = literal.Mid(1, literal.size() - 2);
        Text text = FirstIpv6Address(win32::ToAnsi(literal.View()), true);
        if (text.empty())
            toolkit::MsgBox(Text(u"Windows Sockets are not responding. ") + kNoHostName);
        else if (MissesItsZone(text))
            toolkit::MsgBox(u"The address " + text +
                                u" needs its zone, the interface that reaches it, as in " + text +
                                u"%eth0 or " + text + u"%1.",
                            toolkit::vbExclamation);
        StopLookupSockets();
        return text;
    }

    const std::optional<std::string> lookupName = LookupName(host);
    if (!lookupName) {
        toolkit::MsgBox(u"The host name \"" + host +
                        u"\" cannot be looked up: this system cannot write it in the letters a "
                        u"name server reads.");
        StopLookupSockets();
        return {};
    }
    const std::string &ansiHost = *lookupName;
    const win32::DWORD asked = win32::GetTickCount();
    win32::hostent *found = win32::gethostbyname(ansiHost.c_str());
    const win32::DWORD waited = win32::GetTickCount() - asked; // unsigned: right across a wrap

    // Everything needed is copied out before the next sockets call can reuse the entry.
    win32::hostent entry{};
    std::vector<unsigned char> bytes;
    if (found) {
        win32::RtlMoveMemory(&entry, found, sizeof entry);
        win32::PTR32 firstAddress = 0;
        if (void *list = win32::ResolvePtr32(entry.h_addr_list))
            win32::RtlMoveMemory(&firstAddress, list, sizeof firstAddress);
        void *address = win32::ResolvePtr32(firstAddress);
        if (address && entry.h_length >= 1) {
            bytes.assign(static_cast<std::size_t>(entry.h_length) + 1, 0);
            win32::RtlMoveMemory(&bytes[1], address, static_cast<std::size_t>(entry.h_length));
        }
    }
    // A name the IPv4 lookup does not know, or knows without an address, is pinged at its first
    // IPv6 address. So is one whose IPv4 lookup failed at once, as it does where no name server
    // can be reached: the hosts file, read first, may know the name by an IPv6 address alone. A
    // name server that kept the lookup waiting before it failed is not asked a second time.
    const int lookupError = found ? win32::WSANO_DATA : win32::WSAGetLastError();
    if (bytes.empty() && (lookupError == win32::WSAHOST_NOT_FOUND ||
                          lookupError == win32::WSANO_DATA || waited < kAtOnceMs)) {
        Text text = FirstIpv6Address(ansiHost, false);
        if (!text.empty()) {
            StopLookupSockets();
            return text;
        }
    }
    // An entry without an address is as good as no entry.
    if (bytes.empty()) {
        toolkit::MsgBox(Text(u"Windows Sockets are not responding. ") + kNoHostName);
        StopLookupSockets();
        return {};
    }

    Text text;
    for (int i = 1; i <= entry.h_length; ++i)
        text += Text::Number(bytes[static_cast<std::size_t>(i)]) + u".";
    text.Chop(1);

    StopLookupSockets();
    return text;
}

bool StartLookupSockets()
{
    win32::WSADATA data{};
    if (win32::WSAStartup(0x0101, &data) != 0) {
        toolkit::MsgBox(u"The 32-bit Windows Socket is not responding.");
        return false;
    }
    // A start-up that is refused below is still released, silently, so the layer's count of
    // start-ups stays balanced.
    if (static_cast<std::int16_t>(data.iMaxSockets) < kMinimumSockets) {
        toolkit::MsgBox(u"This application requires a minimum of " + Text::Number(kMinimumSockets) +
                        u" supported sockets.");
        win32::WSACleanup();
        return false;
    }
    std::int32_t major = LowByte(static_cast<std::int16_t>(data.wVersion));
    std::int32_t minor = HighByte(static_cast<std::int16_t>(data.wVersion));
    if (major < 1 || (major == 1 && minor < 1)) {
        toolkit::MsgBox(u"Sockets version " + Text::Number(major) + u"." + Text::Number(minor) +
                        u" is not supported by 32-bit Windows Sockets.");
        win32::WSACleanup();
        return false;
    }
    return true;
}

void StopLookupSockets()
{
    if (win32::WSACleanup() != 0)
        toolkit::MsgBox(u"Socket error occurred in Cleanup.");
}

std::int32_t HighByte(std::int16_t word)
{
    return (word / 256) & 255; // int arithmetic: the quotient truncates toward zero
}

std::int32_t LowByte(std::int16_t word)
{
    return word & 255;
}

} // namespace mdlResolution
