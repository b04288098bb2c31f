#include "platform/toolkit/savedialog.h"

#include "platform/seam.h"

namespace toolkit {

// The backend's own, from qt/savedialog.cpp or winapi/savedialog.cpp.
SaveDialogService &SystemSaveDialog();

namespace {

win32::Seam<SaveDialogService> service(SystemSaveDialog());

} // namespace

std::optional<SaveAnswer> AskSavePath(const Form &owner, const SaveRequest &request)
{
    return service->Ask(&owner, request);
}

SaveDialogService *InstallSaveDialogService(SaveDialogService *replacement)
{
    return service.Install(replacement);
}

} // namespace toolkit
