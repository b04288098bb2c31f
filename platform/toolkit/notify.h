#pragma once
// Telling the user that the host went down or came back, without the window being watched:
// on Linux a desktop notification through the freedesktop notification service (D-Bus), with
// the program's icon, or the window's attention hint where no such service runs; on Windows an
// icon in the notification area while notifications are on, whose tooltip reads the host and
// its state, a balloon at each change, and the taskbar button flashed when the window is not
// active. Never a message box. Tests install a recorder in place of the real service.
#include "platform/text/text.h"

namespace toolkit {

class Form;

// What a change tells: the host went down, a warning; or it came back, news.
enum class NoticeKind { Down, Up };

class NotifyService
{
public:
    virtual ~NotifyService() = default;
    // Notifications on for `form`, with `tip` for the notification area's icon; or off, which
    // takes the icon away. Where there is no such icon (Linux) it does nothing.
    virtual void SetOn(Form &form, bool on, const qp::Text &tip) = 0;
    // The icon's tooltip from now on, while on.
    virtual void SetTip(Form &form, const qp::Text &tip) = 0;
    // One change, told once.
    virtual void Tell(Form &form, NoticeKind kind, const qp::Text &summary,
                      const qp::Text &body) = 0;
};

void SetNotifyOn(Form &form, bool on, const qp::Text &tip);
void SetNotifyTip(Form &form, const qp::Text &tip);
void Notify(Form &form, NoticeKind kind, const qp::Text &summary, const qp::Text &body);

// The service in use; nullptr puts back the system's own. Gives the one replaced.
NotifyService *InstallNotifyService(NotifyService *service);

// The name of the program's icon as the desktop's icon theme knows it, and the name of its
// desktop entry.
inline constexpr char16_t kIconName[] = u"quintarel-ping";
// The application a notification comes from.
inline constexpr char16_t kNotifyApplication[] = u"Quintarel Ping";

} // namespace toolkit
