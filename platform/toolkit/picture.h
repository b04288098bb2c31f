#pragma once
// A picture handed on: written as a PNG file's bytes, and put on the clipboard. The clipboard
// sits behind a seam, so that a test sees what was put there.
#include "platform/toolkit/toolkit.h"

#include <string>

namespace toolkit {

// The picture as a PNG file (8-bit RGB, no interlace): Qt's writer on Linux, ours on Windows.
std::string EncodePng(const Bitmap &picture);

// Our own writer, plain C++, which the Windows build uses: one zlib stream of fixed-Huffman
// blocks over rows without a filter, matched against the 32 KiB before them, so a chart's flat
// background costs a few bits a run.
std::string WritePng(const Bitmap &picture);

class ClipboardService
{
public:
    virtual ~ClipboardService() = default;
    // The picture on the clipboard, in place of what was there, for `owner`'s window; false
    // when the system refused.
    virtual bool PutPicture(const Form &owner, const Bitmap &picture) = 0;
};

// Through the installed service: the system's clipboard (QClipboard's image on Linux; CF_DIB
// and a registered "PNG" on Windows) unless a test installed its own.
bool CopyPicture(const Form &owner, const Bitmap &picture);

// nullptr puts back the system's clipboard. Gives the one replaced.
ClipboardService *InstallClipboardService(ClipboardService *service);

} // namespace toolkit
