/*
 * Forwards the finding, reading and writing of the settings to the installed SettingsFileApi, the
 * system's own until another is put in. It holds no path itself: the caller takes one from
 * SettingsPath and hands it to ReadSettings and WriteSettings.
 */
#include "platform/files/settingsfile.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from settingsfile_linux.cpp or settingsfile_windows.cpp.
SettingsFileApi &SystemSettingsFile();

namespace {

Seam<SettingsFileApi> settingsFile(SystemSettingsFile());

} // namespace

std::string SettingsPath(std::string &reason)
{
    return settingsFile->Path(reason);
}

bool ReadSettings(const std::string &path, std::string &bytes, bool &missing, std::string &reason)
{
    return settingsFile->Read(path, bytes, missing, reason);
}

bool WriteSettings(const std::string &path, const std::string &bytes, std::string &reason)
{
    return settingsFile->Write(path, bytes, reason);
}

SettingsFileApi *InstallSettingsFileApi(SettingsFileApi *api)
{
    return settingsFile.Install(api);
}

} // namespace win32
