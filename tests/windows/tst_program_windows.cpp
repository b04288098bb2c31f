// What the Windows program carries besides its code, read from the built program itself as
// Explorer and the loader read it: the version record, the manifest and the file's icon.
#include "app/CommandLine.h"
#include "platform/text/text.h"
#include "tests/support/shared.h"

#include <string>
#include <utility>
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

// The program's resource `name` of `type`, as bytes; empty when it has none.
std::string Resource(LPCWSTR type, LPCWSTR name)
{
    HMODULE program = LoadLibraryExW(kProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!program)
        return {};
    std::string bytes;
    if (HRSRC found = FindResourceW(program, name, type))
        if (const void *data = LockResource(LoadResource(program, found)))
            bytes.assign(static_cast<const char *>(data), SizeofResource(program, found));
    FreeLibrary(program);
    return bytes;
}

// The loader reads resource 1 of type RT_MANIFEST as the program's manifest: the common
// controls of version 6, DPI awareness (the setting of Vista to Windows 10 1511 and that of
// later ones, system-aware in both) and the Windows versions it was made for.
TEST(ProgramWindows, TheManifestAsksForCommonControlsSixAndDrawsAtTheSystemsDpi)
{
    const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty()) << "the program has no manifest";
    for (const char *said :
         {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "processorArchitecture=\"x86\" publicKeyToken=\"6595b64144ccf1df\"",
          "<dpiAware "
          "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">system"
          "</dpiAwareness>",
          "<requestedExecutionLevel level=\"asInvoker\"",
          // Vista, 7, 8, 8.1, 10 and 11
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(said), std::string::npos) << said;
    EXPECT_NE(manifest.find("version=\"" QP_VERSION ".0\""), std::string::npos);
}

// The file's icon, the first icon group, has the window's 32 and 16 pixel images first and
// the 48 and 256 pixel ones Explorer shows at its larger views (256 is written 0).
TEST(ProgramWindows, TheFilesIconHasTheSizesExplorerShows)
{
    const std::string group = Resource(MAKEINTRESOURCEW(14), L"ICON_ICO"); // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u) << "the program has no icon";
    const auto *bytes = reinterpret_cast<const unsigned char *>(group.data());
    const int count = bytes[4] | bytes[5] << 8;
    ASSERT_EQ(group.size(), 6u + 14u * std::size_t(count));
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < count; ++i)
        sizes.emplace_back(bytes[6 + 14 * i], bytes[6 + 14 * i + 1]);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{32, 32}, {16, 16}, {48, 48}, {0, 0}}));
}

} // namespace
