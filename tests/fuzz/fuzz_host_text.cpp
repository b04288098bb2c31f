// Any text typed as the host, through the whole lookup with the resolver faked: the sockets
// layer converts it, asks the resolver or answers a dotted quad itself, and the lookup ends
// with a dotted address, an IPv6 address in its canonical text or the empty text, its messages
// recorded, its start-ups balanced.
#include "net/address6.h"
#include "net/mdlResolution.h"
#include "platform/toolkit/qt/text_qt.h"
#include "tests/support/fakes.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_host_text";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|"
                       "[1-9]?\\d)){3}$"));
    if (size == 0)
        return 0;

    fakes::MessageRecorder boxes;
    fakes::FakeResolver resolver;
    // The first byte decides how the resolver answers: an address, none, or a failure.
    const std::uint8_t mode = data[0];
    resolver.lookup = [mode](const std::string &host) {
        win32::LookupResult r;
        if (mode % 3 == 0)
            r.addresses.push_back({10, std::uint8_t(host.size()), 0, 1});
        else if (mode % 3 == 1)
            r.gaiError = -2; // EAI_NONAME
        else
            r.gaiError = -3; // EAI_AGAIN
        return r;
    };
    // Its next bit: whether a name has an IPv6 address too.
    resolver.lookup6 = [mode](const std::string &host) {
        win32::LookupResult r;
        if ((mode / 3) % 2) {
            win32::Address6 a;
            a.bytes = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(host.size())};
            r.addresses6.push_back(a);
        } else {
            r.gaiError = -2; // EAI_NONAME
        }
        return r;
    };
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledResolver installed(resolver);
    const QString host =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString address = toolkit::ToQt(mdlResolution::ResolveHostAddress(toolkit::FromQt(host)));
    // IPv6 text only in the one form it is shown in, which reads back to itself.
    const qp::Text text = toolkit::FromQt(address);
    const auto six = address6::FromText(text);
    const bool canonical6 = six && address6::ToText(*six) == text;
    if (!address.isEmpty() && !dotted.match(address).hasMatch() && !canonical6)
        std::abort();
    // An IPv6 address that needs its zone and has none is given back as it is, and told in a
    // box that says how to give one.
    const bool zoneTold = six && address6::MissesZone(*six) && boxes.boxes.size() == 1;
    if (address.isEmpty() == boxes.boxes.empty() && mode % 3 != 0 && !zoneTold)
        std::abort(); // a failed lookup is told, a good one is not
    // Every start-up was matched by a clean-up: one more clean-up fails.
    if (win32::WSACleanup() != -1)
        std::abort();
    return 0;
}
