/*
 * Turns the process's command line into UTF-8 arguments. The wide line split through the installed
 * seam comes first; main's argv serves when that line is empty or gives no words.
 */
#include "platform/win32/arguments.h"
#include "platform/seam.h"

#include "platform/text/text.h"

namespace win32 {

// The system's own, from arguments_linux.cpp or arguments_windows.cpp.
CommandLineApi &SystemCommandLine();

namespace {

Seam<CommandLineApi> commandLine(SystemCommandLine());

} // namespace

std::vector<std::string> ProgramArguments(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    const std::u16string line = commandLine->GetCommandLineW();
    const std::vector<std::u16string> words =
        line.empty() ? std::vector<std::u16string>{} : commandLine->CommandLineToArgvW(line);
    // A line with the program's name alone is one word, which returns an empty list without
    // turning to argv.
    if (!words.empty()) {
        for (std::size_t i = 1; i < words.size(); ++i)
            arguments.push_back(qp::Text(words[i]).ToUtf8());
        return arguments;
    }
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

CommandLineApi *InstallCommandLineApi(CommandLineApi *api)
{
    return commandLine.Install(api);
}

} // namespace win32
