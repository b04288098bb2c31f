#include "mdlResolution.h"

#include "win32/ansi.h"
#include "win32/kernel32.h"
#include "win32/msgbox.h"
#include "win32/winsock.h"

#include <string>
#include <vector>

namespace mdlResolution {
namespace {

constexpr int kHostNameLength = 256;
constexpr int kMinimumSockets = 1;
const QString kNoHostName = u"Unable to successfully get Host Name."_qs;

// A number as the message shows it: a blank where a minus sign would stand.
QString SignedText(int number)
{
    return number < 0 ? QString::number(number) : u" "_qs + QString::number(number);
}

} // namespace

QString ResolveHostAddress(const QString &host)
{
    if (!StartLookupSockets())
        return {};

    char hostName[kHostNameLength] = {};
    if (win32::gethostname(hostName, kHostNameLength) == win32::SOCKET_ERROR) {
        int error = win32::WSAGetLastError();
        win32::MsgBox(u"Windows Sockets error "_qs + SignedText(error) + u" has occurred. "_qs +
                      kNoHostName);
        StopLookupSockets();
        return {};
    }

    std::string ansiHost = win32::ToAnsi(host);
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
        win32::MsgBox(u"Windows Sockets are not responding. "_qs + kNoHostName);
        StopLookupSockets();
        return {};
    }

    QString text;
    for (int i = 1; i <= entry.h_length; ++i)
        text += QString::number(bytes[static_cast<std::size_t>(i)]) + u"."_qs;
    text.chop(1);

    StopLookupSockets();
    return text;
}

bool StartLookupSockets()
{
    win32::WSADATA data{};
    if (win32::WSAStartup(0x0101, &data) != 0) {
        win32::MsgBox(u"The 32-bit Windows Socket is not responding."_qs);
        return false;
    }
    // A start-up that is refused below is still released, silently, so the layer's count of
    // start-ups stays balanced.
    if (static_cast<std::int16_t>(data.iMaxSockets) < kMinimumSockets) {
        win32::MsgBox(u"This application requires a minimum of "_qs +
                      QString::number(kMinimumSockets) + u" supported sockets."_qs);
        win32::WSACleanup();
        return false;
    }
    std::int32_t major = LowByte(static_cast<std::int16_t>(data.wVersion));
    std::int32_t minor = HighByte(static_cast<std::int16_t>(data.wVersion));
    if (major < 1 || (major == 1 && minor < 1)) {
        win32::MsgBox(u"Sockets version "_qs + QString::number(major) + u"."_qs +
                      QString::number(minor) + u" is not supported by 32-bit Windows Sockets."_qs);
        win32::WSACleanup();
        return false;
    }
    return true;
}

void StopLookupSockets()
{
    if (win32::WSACleanup() != 0)
        win32::MsgBox(u"Socket error occurred in Cleanup."_qs);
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
