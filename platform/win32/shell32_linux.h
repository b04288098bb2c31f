#pragma once
// How the Linux shell starts a request: the desktop's opener is `xdg-open`, a program is started
// itself, nothing goes through a command shell. The plan is kept apart from starting it, so
// that a test reads it without starting anything.
#include "platform/win32/shell32.h"

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// What the real shell makes of a request: the argument vector to start and the directory to
// start it in (empty: this process's own), or the error to give instead.
struct ShellLaunch {
    std::vector<std::string> argv;
    std::string directory;
    int error = 0;
};
ShellLaunch PlanShellExecute(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                             LPCSTR lpDirectory);

// The parameters of a program as its argument list: words split at blanks, "..." keeps blanks
// inside one word, \" is a quote.
std::vector<std::string> SplitParameters(std::string_view parameters);

// What ShellExecuteA gives when starting the process failed with `error` (an errno).
int ShellErrorFromErrno(int error);

} // namespace win32
