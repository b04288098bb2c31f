#pragma once
// The program's command line as the system keeps it: on Windows the wide text, which holds any
// host name whatever the ANSI code page can; on Linux the arguments the program was given.
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The program's arguments after its own name, as UTF-8 text. `argc` and `argv` are main's: what
// is used where the system keeps no wide command line (Linux, where they are the system's own
// text), or where it cannot be split.
std::vector<std::string> ProgramArguments(int argc, const char *const *argv);

class CommandLineApi
{
public:
    virtual ~CommandLineApi() = default;
    // The whole command line, the program's name first; empty where the system keeps none.
    virtual std::u16string GetCommandLineW() = 0;
    // `line` split as the system splits a program's command line (quotes and backslashes); no
    // words where the system cannot split it.
    virtual std::vector<std::u16string> CommandLineToArgvW(std::u16string_view line) = 0;
};

// nullptr puts back the system's; gives the one replaced.
CommandLineApi *InstallCommandLineApi(CommandLineApi *api);

} // namespace win32
