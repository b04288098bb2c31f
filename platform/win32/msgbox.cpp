/*
 * Sends message box requests to a replaceable backend; until another is installed, each box
 * becomes one line on standard error.
 */
#include "win32/msgbox.h"

#include "win32/seam.h"

#include <cstdio>

namespace win32 {
namespace {

class StderrMessageBox final : public MessageBoxService
{
public:
    void Show(const QString &prompt, int style, const QString &title) override
    {
        // Title "Ping" with style 48 prints "Ping (!): " and the prompt; a combined style such as
        // 49 gets no mark.
        std::fprintf(stderr, "%s%s: %s\n", qUtf8Printable(title),
                     style == vbExclamation ? " (!)" : "", qUtf8Printable(prompt));
    }
};

StderrMessageBox fallback;
Seam<MessageBoxService> service(fallback);

} // namespace

void MsgBox(const QString &prompt, int style)
{
    service->Show(prompt, style, QString::fromUtf16(kApplicationTitle));
}

MessageBoxService *InstallMessageBoxService(MessageBoxService *replacement)
{
    return service.Install(replacement);
}

} // namespace win32
