#include "platform/toolkit/picture.h"

#include "platform/seam.h"

namespace toolkit {

// The backend's own, from qt/picture.cpp or winapi/picture.cpp.
ClipboardService &SystemClipboard();

namespace {

win32::Seam<ClipboardService> clipboard(SystemClipboard());

} // namespace

bool CopyPicture(const Form &owner, const Bitmap &picture)
{
    return clipboard->PutPicture(owner, picture);
}

ClipboardService *InstallClipboardService(ClipboardService *service)
{
    return clipboard.Install(service);
}

} // namespace toolkit
