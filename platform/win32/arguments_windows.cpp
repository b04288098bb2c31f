#include "platform/win32/arguments.h"

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include "platform/win32/late_windows.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the system's wide text is UTF-16");

namespace win32 {
namespace {

class WindowsCommandLine final : public CommandLineApi
{
public:
    std::u16string GetCommandLineW() override
    {
        const wchar_t *line = ::GetCommandLineW();
        return line ? std::u16string(reinterpret_cast<const char16_t *>(line)) : std::u16string();
    }

    std::vector<std::u16string> CommandLineToArgvW(std::u16string_view line) override
    {
        // shell32 is found here rather than by the loader: the program starts without it.
        using Split = LPWSTR *WINAPI(LPCWSTR, int *);
        static Split *const split = LateBound<Split>("shell32.dll", "CommandLineToArgvW");
        std::vector<std::u16string> words;
        if (!split)
            return words;
        const std::u16string text(line);
        int count = 0;
        LPWSTR *list = split(reinterpret_cast<const wchar_t *>(text.c_str()), &count);
        if (!list)
            return words;
        for (int i = 0; i < count; ++i)
            words.emplace_back(reinterpret_cast<const char16_t *>(list[i]));
        ::LocalFree(list);
        return words;
    }
};

} // namespace

CommandLineApi &SystemCommandLine()
{
    static WindowsCommandLine system;
    return system;
}

} // namespace win32
