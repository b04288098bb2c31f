/*
 * Passes each message box to the installed service, together with one application title shared by
 * all boxes. The title is read when a box is shown, so a change affects later boxes only.
 */
#include "platform/toolkit/msgbox.h"

#include "platform/seam.h"

#include <cstdio>

namespace toolkit {
namespace {

class StderrMessageBox final : public MessageBoxService
{
public:
    void Show(const qp::Text &prompt, int style, const qp::Text &title) override
    {
        std::fprintf(stderr, "%s%s: %s\n", title.ToUtf8().c_str(),
                     style == vbExclamation ? " (!)" : "", prompt.ToUtf8().c_str());
    }
};

StderrMessageBox fallback;
// Declared after the fallback, which must be constructed before it is handed over here.
win32::Seam<MessageBoxService> service(fallback);
qp::Text applicationTitle;

} // namespace

void SetApplicationTitle(const qp::Text &title)
{
    applicationTitle = title;
}

qp::Text ApplicationTitle()
{
    return applicationTitle;
}

void MsgBox(const qp::Text &prompt, int style)
{
    service->Show(prompt, style, applicationTitle);
}

MessageBoxService *InstallMessageBoxService(MessageBoxService *replacement)
{
    return service.Install(replacement);
}

} // namespace toolkit
