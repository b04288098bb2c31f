// The program's arguments as the system keeps them: the wide command line split as Windows
// splits it, in UTF-8, whatever the ANSI code page (1252 under Wine here) can hold; through the
// seam, and for real in a program started with such a command line. And a host name's ASCII
// form from the system's own conversion.
#include "platform/text/text.h"
#include "platform/win32/arguments.h"
#include "platform/win32/winsock.h"
#include "tests/support/shared.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Last, as everywhere.
#include <windows.h>

namespace {

using Arguments = std::vector<std::string>;

const std::u16string kHost = u"b\u00FCcher-\u043F\u0440\u0438\u043C\u0435\u0440.example";

std::string Utf8(const std::u16string &text)
{
    return qp::Text(text).ToUtf8();
}

// The system's command line replaced; its splitting kept.
class GivenCommandLine final : public win32::CommandLineApi
{
public:
    explicit GivenCommandLine(std::u16string line) : line_(std::move(line))
    {
        system_ = win32::InstallCommandLineApi(this);
    }
    ~GivenCommandLine() override { win32::InstallCommandLineApi(nullptr); }
    std::u16string GetCommandLineW() override { return line_; }
    std::vector<std::u16string> CommandLineToArgvW(std::u16string_view line) override
    {
        return system_->CommandLineToArgvW(line);
    }

private:
    std::u16string line_;
    win32::CommandLineApi *system_ = nullptr;
};

TEST(ArgumentsWindows, TheWideCommandLineIsSplitAsWindowsSplitsItIntoUtf8)
{
    struct Row {
        const char *name;
        std::u16string line;
        Arguments arguments;
    };
    const Row rows[] = {
        {"a host the ANSI code page cannot hold", u"ping.exe " + kHost, {Utf8(kHost)}},
        {"quoted, with the log",
         u"\"C:\\Program Files\\q p\\ping.exe\" --log \"C:\\a b\\\u00E9t\u00E9.csv\" -- " + kHost,
         {"--log", Utf8(u"C:\\a b\\\u00E9t\u00E9.csv"), "--", Utf8(kHost)}},
        {"backslashes before a quote", u"ping.exe a\\\\\"b c\" \"\"", {"a\\b c", ""}},
        {"the name alone", u"ping.exe", {}},
    };
    const char *argv[] = {"ignored.exe", "ignored", nullptr};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GivenCommandLine given(row.line);
        EXPECT_EQ(win32::ProgramArguments(2, argv), row.arguments);
    }
    // Where the system keeps no command line, main's arguments.
    GivenCommandLine none(u"");
    EXPECT_EQ(win32::ProgramArguments(2, argv), Arguments{"ignored"});
}

// For real: a program started with a wide command line reads it whole.
TEST(ArgumentsWindows, AProgramStartedWithAWideCommandLineReadsItWhole)
{
    wchar_t folder[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
    const std::wstring out =
        std::wstring(folder) + L"qp-arguments-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const std::wstring host(kHost.begin(), kHost.end());
    // The helper beside this suite.
    wchar_t self[MAX_PATH + 1] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH + 1), 0u);
    std::wstring helper = self;
    helper = helper.substr(0, helper.find_last_of(L"\\/") + 1) + L"print_arguments_windows.exe";
    std::wstring line =
        L"\"" + helper + L"\" \"" + out + L"\" " + host + L" \"two words\" --log=\u00E9t\u00E9.csv";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(status, 0u);
    Arguments got;
    if (std::FILE *in = _wfopen(out.c_str(), L"rb")) {
        std::string all;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            all.append(buffer, n);
        std::fclose(in);
        std::istringstream lines(all);
        for (std::string l; std::getline(lines, l);)
            got.push_back(l);
    }
    DeleteFileW(out.c_str());
    EXPECT_EQ(got, (Arguments{Utf8(kHost), "two words", Utf8(u"--log=\u00E9t\u00E9.csv")}));
}

// The system's conversion gives the name's ASCII form (IDNA), which every lookup takes.
TEST(ArgumentsWindows, TheSystemWritesAHostNameInAscii)
{
    char16_t ascii[256] = {};
    const int length = win32::IdnToAscii(0, kHost.data(), int(kHost.size()), ascii, 256);
    ASSERT_GT(length, 0) << GetLastError();
    EXPECT_EQ(std::u16string(ascii, std::size_t(length)), u"xn--bcher--3ya917d0a4b5amd.example");
}

} // namespace
