#include "platform/files/savefile.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from savefile_linux.cpp or savefile_windows.cpp.
SaveFileApi &SystemSaveFile();

namespace {

Seam<SaveFileApi> saveFile(SystemSaveFile());

} // namespace

bool SaveWholeFile(const qp::Text &path, const std::string &bytes, qp::Text &reason)
{
    return saveFile->Save(path, bytes, reason);
}

SaveFileApi *InstallSaveFileApi(SaveFileApi *api)
{
    return saveFile.Install(api);
}

} // namespace win32
