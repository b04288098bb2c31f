#pragma once
// What Save As writes to: a file written whole or not at all (wholefile.h), a read-only one
// refused. A new file gets the usual permissions; one replaced keeps its own where it is the
// user's, without its setuid, setgid and sticky bits.
#include "platform/text/text.h"

#include <string>

namespace win32 {

class SaveFileApi
{
public:
    virtual ~SaveFileApi() = default;
    // `bytes` as the whole of the file at `path`, created or replaced; false with the system's
    // reason, in its own words ("Permission denied", "Access is denied").
    virtual bool Save(const qp::Text &path, const std::string &bytes, qp::Text &reason) = 0;
};

bool SaveWholeFile(const qp::Text &path, const std::string &bytes, qp::Text &reason);

// nullptr puts back the real one. Gives the one replaced.
SaveFileApi *InstallSaveFileApi(SaveFileApi *api);

// How the lines of a text file end on this system: "\n" on Linux, "\r\n" on Windows.
extern const char kTextLineEnd[];

// Whose words a saved text's summary is in: the system's own ping's, iputils' on Linux and
// Windows ping's on Windows.
enum class PingSummary { Iputils, WindowsPing };
extern const PingSummary kPingSummary;

} // namespace win32
