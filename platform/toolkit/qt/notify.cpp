// Notifications on Linux: the freedesktop notification service on the session bus, asked
// without waiting for its answer, so a tick never waits on the bus. With no session bus, or
// when the call fails (no service owns the name), the window's attention hint instead.
#include "platform/toolkit/notify.h"
#include "platform/toolkit/qt/text_qt.h"
#include "platform/toolkit/toolkit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace toolkit {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

void Attention(const QPointer<QWidget> &window)
{
    if (window)
        QApplication::alert(window);
}

class DesktopNotify final : public NotifyService
{
public:
    // The desktop keeps no icon of ours while notifications are on.
    void SetOn(Form &, bool, const qp::Text &) override {}
    void SetTip(Form &, const qp::Text &) override {}

    // One icon for both kinds: the program's own, which the summary's words explain.
    void Tell(Form &form, NoticeKind, const qp::Text &summary, const qp::Text &body) override
    {
        const QPointer<QWidget> window = static_cast<QWidget *>(form.Native());
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            Attention(window);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
        QVariantMap hints;
        hints.insert("desktop-entry", ToQt(kIconName));
        call << ToQt(kNotifyApplication) << uint(0) << ToQt(kIconName) << ToQt(summary)
             << ToQt(body) << QStringList() << hints << int(-1);
        // Without auto-start: a service that is not running is no notification.
        call.setAutoStartService(false);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [window](QDBusPendingCallWatcher *done) {
                             if (done->isError())
                                 Attention(window);
                             done->deleteLater();
                         });
    }
};

} // namespace

NotifyService &SystemNotifyService()
{
    static DesktopNotify real;
    return real;
}

} // namespace toolkit
