#include "net/mdlResolution.h"

#include "platform/toolkit/msgbox.h"
#include "platform/win32/ansi.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/winsock.h"

#include <string>
#include <vector>

namespace mdlResolution {
namespace {

using qp::Text;

constexpr int kHostNameLength = 256;
constexpr int kMinimumSockets = 1;
constexpr char16_t kNoHostName[] = u"Unable to successfully get Host Name.";

// A number as the message shows it: a blank where a minus sign would stand.
Text SignedText(int number)
{
    return number < 0 ? Text::Number(number) : u" " + Text::Number(number);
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

    std::string ansiHost = win32::ToAnsi(host.View());
    win32::hostent *found = win32::gethostbyname(ansiHost.c_str());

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
