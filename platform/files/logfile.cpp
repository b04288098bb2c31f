/*
 * Passes each call on the log to the installed LogFileApi, the system's own until
 * InstallLogFileApi swaps in another; a handle means something only to the implementation that
 * opened it.
 */
#include "platform/files/logfile.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from logfile_linux.cpp or logfile_windows.cpp.
LogFileApi &SystemLogFile();

namespace {

// SystemLogFile builds its object on the first call, so it exists here whatever order the globals
// are set up in.
Seam<LogFileApi> logFile(SystemLogFile());

} // namespace

LogHandle OpenLog(const std::string &path, std::string &reason, bool &later)
{
    return logFile->Open(path, reason, later);
}

bool LogIsRegular(LogHandle log)
{
    return logFile->IsRegular(log);
}

std::int64_t LogSize(LogHandle log, std::string &reason)
{
    return logFile->Size(log, reason);
}

bool ReadLogStart(LogHandle log, std::size_t count, std::string &bytes, std::string &reason)
{
    return logFile->ReadStart(log, count, bytes, reason);
}

bool AppendLog(LogHandle log, const std::string &bytes, std::string &reason)
{
    return logFile->Append(log, bytes, reason);
}

void CloseLog(LogHandle log)
{
    logFile->Close(log);
}

LogFileApi *InstallLogFileApi(LogFileApi *api)
{
    return logFile.Install(api);
}

} // namespace win32
