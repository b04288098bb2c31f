/*
 * Forwards each notification call to the service currently installed, which starts as the
 * backend's own.
 */
#include "platform/toolkit/notify.h"

#include "platform/seam.h"

namespace toolkit {

// The backend's own, from qt/notify.cpp or winapi/notify.cpp.
NotifyService &SystemNotifyService();

namespace {

// This call runs during static initialisation, in no fixed order with other files' statics, so
// SystemNotifyService must not count on those being constructed.
win32::Seam<NotifyService> service(SystemNotifyService());

} // namespace

void SetNotifyOn(Form &form, bool on, const qp::Text &tip)
{
    service->SetOn(form, on, tip);
}

void SetNotifyTip(Form &form, const qp::Text &tip)
{
    service->SetTip(form, tip);
}

void Notify(Form &form, NoticeKind kind, const qp::Text &summary, const qp::Text &body)
{
    service->Tell(form, kind, summary, body);
}

NotifyService *InstallNotifyService(NotifyService *replacement)
{
    return service.Install(replacement);
}

} // namespace toolkit
