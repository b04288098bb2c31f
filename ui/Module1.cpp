/*
 * Passes a request to open something to the shell's ANSI entry point, turning each text to ANSI
 * first.
 */
#include "ui/Module1.h"

#include "platform/win32/ansi.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"

#include <string>

namespace Module1 {

void ShellOpenDocument(const qp::Text &operation, const qp::Text &document,
                       const std::optional<qp::Text> &parameters,
                       const std::optional<qp::Text> &directory, std::int32_t showCommand)
{
    win32::HWND desktop = win32::GetDesktopWindow();
    // The converted strings are locals, so the pointers taken from them below stay valid until the
    // call returns.
    std::string ansiOperation = win32::ToAnsi(operation.View());
    std::string ansiDocument = win32::ToAnsi(document.View());
    std::optional<std::string> ansiParameters, ansiDirectory;
    if (parameters)
        ansiParameters = win32::ToAnsi(parameters->View());
    if (directory)
        ansiDirectory = win32::ToAnsi(directory->View());
    // A parameter or directory not given goes as a null pointer; one given but empty still goes as
    // a pointer to an empty string.
    win32::ShellExecuteA(desktop, ansiOperation.c_str(), ansiDocument.c_str(),
                         ansiParameters ? ansiParameters->c_str() : nullptr,
                         ansiDirectory ? ansiDirectory->c_str() : nullptr, showCommand);
}

} // namespace Module1
