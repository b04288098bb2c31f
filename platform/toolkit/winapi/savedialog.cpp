// The save dialog over the common dialog library's GetSaveFileNameW, found on its first use so
// that the program starts without comdlg32. It asks before it replaces a file that exists, and
// gives a name typed without an extension the extension of the type chosen; it opens a folder
// whose name is typed itself, keeping the type. It starts in the folder asked for, or in the
// user's documents, never in the folder the program was started from.
#include "platform/toolkit/savedialog.h"

#include "platform/toolkit/winapi/backend.h"

#include <string>
#include <vector>

#include <commdlg.h>
#include <shlobj.h>

#include "platform/win32/late_windows.h"

namespace toolkit {
namespace {

std::wstring Wide(const qp::Text &text)
{
    return std::wstring(reinterpret_cast<const wchar_t *>(text.data()), text.size());
}

// The user's documents ("My Documents" on XP), from the shell; empty where it gives none.
std::wstring DocumentsFolder()
{
    using GetFolder = HRESULT WINAPI(HWND, int, HANDLE, DWORD, LPWSTR);
    static auto *getFolder = win32::LateBound<GetFolder>("shell32.dll", "SHGetFolderPathW");
    wchar_t path[MAX_PATH + 1] = {};
    if (getFolder && getFolder(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
        return path;
    return {};
}

class Win32SaveDialog final : public SaveDialogService
{
public:
    std::optional<SaveAnswer> Ask(const Form *owner, const SaveRequest &request) override
    {
        static auto *ask =
            win32::LateBound<BOOL WINAPI(LPOPENFILENAMEW)>("comdlg32.dll", "GetSaveFileNameW");
        if (!ask)
            return std::nullopt;
        // Each type as its name and its pattern, the list ended by an empty pair.
        std::wstring filter;
        for (const FileType &type : request.types) {
            filter += Wide(type.name) + L" (*." + Wide(type.extension) + L")";
            filter += L'\0';
            filter += L"*." + Wide(type.extension);
            filter += L'\0';
        }
        filter += L'\0';
        // Room for the longest path the system takes.
        std::vector<wchar_t> file(32768, L'\0');
        const std::wstring offered = Wide(request.fileName);
        offered.copy(file.data(), file.size() - 1);
        const std::wstring title = Wide(request.title);
        const std::wstring folder =
            request.folder.empty() ? DocumentsFolder() : Wide(request.folder);
        const std::wstring extension = request.type < request.types.size()
                                           ? Wide(request.types[request.type].extension)
                                           : std::wstring();

        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner ? static_cast<HWND>(owner->Native()) : nullptr;
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = DWORD(request.type + 1);
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = DWORD(file.size());
        dialog.lpstrTitle = title.c_str();
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
        dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                       OFN_NOCHANGEDIR;
        if (!ask(&dialog))
            return std::nullopt;
        const std::size_t type =
            dialog.nFilterIndex >= 1 && dialog.nFilterIndex <= request.types.size()
                ? std::size_t(dialog.nFilterIndex - 1)
                : request.type;
        return SaveAnswer{qp::Text(reinterpret_cast<const char16_t *>(file.data())), type};
    }
};

} // namespace

SaveDialogService &SystemSaveDialog()
{
    static Win32SaveDialog real;
    return real;
}

} // namespace toolkit
