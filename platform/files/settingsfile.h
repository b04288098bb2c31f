#pragma once
// The one settings file of the program: $XDG_CONFIG_HOME/quintarel-ping/settings.ini on Linux
// (~/.config when the variable is unset, empty or not absolute), and on Windows settings.ini
// in the folder "Quintarel Ping" of the user's application data (%APPDATA%). Written whole
// (wholefile.h), so a reader sees the old file or the new one and never half of one, and only
// its user's to read on Linux. A read-only file is an administrator's preset: kept as it is,
// never replaced, a write to it refused.
#include <string>

namespace win32 {

class SettingsFileApi
{
public:
    virtual ~SettingsFileApi() = default;
    // The file's path (UTF-8), or empty with the reason when there is no place for it.
    virtual std::string Path(std::string &reason) = 0;
    // Its bytes; false with the reason. `missing` tells a file that is not there at all.
    virtual bool Read(const std::string &path, std::string &bytes, bool &missing,
                      std::string &reason) = 0;
    // `bytes` as the whole file, its folder made when missing, each line ended as the system's
    // text files are ("\r\n" on Windows); false with the reason.
    virtual bool Write(const std::string &path, const std::string &bytes, std::string &reason) = 0;
};

std::string SettingsPath(std::string &reason);
bool ReadSettings(const std::string &path, std::string &bytes, bool &missing, std::string &reason);
bool WriteSettings(const std::string &path, const std::string &bytes, std::string &reason);

// nullptr puts back the real one. Gives the one replaced.
SettingsFileApi *InstallSettingsFileApi(SettingsFileApi *api);

} // namespace win32
