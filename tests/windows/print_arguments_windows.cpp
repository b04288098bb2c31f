// Not a test: writes the arguments it was given after OUT, as win32::ProgramArguments reads
// them, one line each in UTF-8, into the file OUT, for tst_arguments_windows to compare.
//   print_arguments_windows.exe OUT [ARGUMENT...]
#include "platform/text/text.h"
#include "platform/win32/arguments.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments = win32::ProgramArguments(argc, argv);
    if (arguments.empty())
        return 2;
    const qp::Text path = qp::Text::FromUtf8(arguments[0]);
    std::FILE *out = _wfopen(reinterpret_cast<const wchar_t *>(path.data()), L"wb");
    if (!out)
        return 1;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        std::fprintf(out, "%s\n", arguments[i].c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
