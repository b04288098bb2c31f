#pragma once
// A file written whole or not at all, for the services that keep a file: the bytes go to a new
// file of ours beside it, on disk before it takes the file's name in one rename, so that whoever
// opens the path finds the old file or the new one whole, never a part. A failure leaves no file
// of ours behind and the old one as it was. A read-only file (no write permission on Linux, the
// read-only attribute on Windows) is refused and kept as it is, even where the folder would let
// a rename replace it.
#include "platform/text/text.h"

#include <string>

namespace win32 {

// The permissions the file written gets on Linux; Windows gives a new file its folder's.
struct FileMode {
    // A new file's, less the umask.
    unsigned newBits;
    // Whether a file replaced passes its own permissions on, when it is the user's: never its
    // setuid, setgid or sticky bit, and never another user's choice.
    bool keepsReplaced;
};

// `bytes` as the whole of the file at `path`, created or replaced; false with the system's
// reason, in its own words ("Permission denied", "Access is denied").
bool WriteWholeFile(const qp::Text &path, const std::string &bytes, const FileMode &mode,
                    qp::Text &reason);
// The same at a path in the system's own form: its bytes as they are on Linux, whatever their
// encoding (a folder from the environment need not be UTF-8), UTF-8 on Windows.
bool WriteWholeFileAt(const std::string &systemPath, const std::string &bytes, const FileMode &mode,
                      qp::Text &reason);

} // namespace win32
