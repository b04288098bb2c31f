#pragma once
// A file written whole or not at all: the bytes go to a new file beside it, which then takes
// its place in one rename, so that whoever opens the path finds the old file or the new one
// whole, never a part. A failure leaves no file of ours behind and the old one as it was.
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

} // namespace win32
