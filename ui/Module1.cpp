#include "Module1.h"

#include "win32/ansi.h"
#include "win32/shell32.h"
#include "win32/user32.h"

#include <string>

namespace Module1 {

void ShellOpenDocument(const QString &operation, const QString &document,
                       const std::optional<QString> &parameters,
                       const std::optional<QString> &directory, std::int32_t showCommand)
{
    win32::HWND desktop = win32::GetDesktopWindow();
    std::string ansiOperation = win32::ToAnsi(operation);
    std::string ansiDocument = win32::ToAnsi(document);
    std::optional<std::string> ansiParameters, ansiDirectory;
    if (parameters)
        ansiParameters = win32::ToAnsi(*parameters);
    if (directory)
        ansiDirectory = win32::ToAnsi(*directory);
    win32::ShellExecuteA(desktop, ansiOperation.c_str(), ansiDocument.c_str(),
                         ansiParameters ? ansiParameters->c_str() : nullptr,
                         ansiDirectory ? ansiDirectory->c_str() : nullptr, showCommand);
}

} // namespace Module1
