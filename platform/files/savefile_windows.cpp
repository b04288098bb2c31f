/*
 * Saves through WriteWholeFile, asking for mode 0666 on a new file and for a replaced one's
 * permissions to be kept, and sets the Windows line end and summary style.
 */
#include "platform/files/savefile.h"
#include "platform/files/wholefile.h"

namespace win32 {

extern const char kTextLineEnd[] = "\r\n";
extern const PingSummary kPingSummary = PingSummary::WindowsPing;

namespace {

class WindowsSaveFile final : public SaveFileApi
{
public:
    bool Save(const qp::Text &path, const std::string &bytes, qp::Text &reason) override
    {
        return WriteWholeFile(path, bytes, {0666, /*keepsReplaced*/ true}, reason);
    }
};

} // namespace

SaveFileApi &SystemSaveFile()
{
    static WindowsSaveFile real;
    return real;
}

} // namespace win32
