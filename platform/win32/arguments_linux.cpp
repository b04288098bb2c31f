#include "platform/win32/arguments.h"

namespace win32 {
namespace {

// Linux keeps no command line but the arguments themselves, in the locale's codeset (UTF-8).
class LinuxCommandLine final : public CommandLineApi
{
public:
    std::u16string GetCommandLineW() override { return {}; }
    std::vector<std::u16string> CommandLineToArgvW(std::u16string_view) override { return {}; }
};

} // namespace

CommandLineApi &SystemCommandLine()
{
    static LinuxCommandLine system;
    return system;
}

} // namespace win32
