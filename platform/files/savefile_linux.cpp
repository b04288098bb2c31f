#include "platform/files/savefile.h"
#include "platform/files/wholefile.h"

namespace win32 {

extern const char kTextLineEnd[] = "\n";
extern const PingSummary kPingSummary = PingSummary::Iputils;

namespace {

class LinuxSaveFile final : public SaveFileApi
{
public:
    bool Save(const qp::Text &path, const std::string &bytes, qp::Text &reason) override
    {
        // A new file gets the usual permissions; one replaced keeps its own, where it is ours.
        return WriteWholeFile(path, bytes, {0666, /*keepsReplaced*/ true}, reason);
    }
};

} // namespace

SaveFileApi &SystemSaveFile()
{
    static LinuxSaveFile real;
    return real;
}

} // namespace win32
