// What the Windows program carries besides its code, read from the built program itself as
// Explorer and the loader read it: the version record.
#include "app/CommandLine.h"
#include "platform/text/text.h"
#include "tests/support/shared.h"

#include <string>
#include <vector>

// Last, as everywhere.
#include <windows.h>

namespace {

const std::wstring kProgram = [] {
    const std::string path = QP_PROGRAM;
    return std::wstring(path.begin(), path.end());
}();

// The version record's string VALUE `name`, in its one language (US English, UTF-16).
std::u16string VersionValue(const wchar_t *name)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<char> record(size);
    if (!GetFileVersionInfoW(kProgram.c_str(), 0, size, record.data()))
        return {};
    void *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(record.data(), path.c_str(), &value, &length) || !value)
        return {};
    return std::u16string(static_cast<const char16_t *>(value));
}

// --version's copyright line is the one Explorer shows in the program's properties.
TEST(ProgramWindows, TheVersionRecordsCopyrightIsVersionsOwn)
{
    const std::string version = CommandLine::VersionText();
    const std::size_t first = version.find('\n') + 1;
    const std::string line = version.substr(first, version.find('\n', first) - first);
    ASSERT_TRUE(line.starts_with("Copyright ")) << version;
    EXPECT_EQ(qp::Text(VersionValue(L"LegalCopyright")).ToUtf8(), line);
    EXPECT_EQ(qp::Text(VersionValue(L"FileVersion")).ToUtf8(), QP_VERSION);
}

} // namespace
