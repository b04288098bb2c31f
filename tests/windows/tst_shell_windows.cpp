// ShellExecuteA of the system, through the layer's default backend: a web address reaches the
// desktop's opener, here the test's stand-in `xdg-open`, as its one argument.
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "tests/support/shared.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win32;

// The stand-in's log as this process sees the Linux file: Wine maps the root to drive Z:.
std::string OpenerLog()
{
    const char *log = std::getenv("QP_OPENER_LOG");
    return log ? std::string("Z:") + log : std::string();
}

// The lines the stand-in wrote, once it has; empty after the time-out.
std::vector<std::string> AwaitOpener(const std::string &path, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(path);
        if (in) {
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

TEST(ShellWindows, AWebAddressReachesTheOpenerAsItsOneArgument)
{
    std::string log = OpenerLog();
    ASSERT_FALSE(log.empty()) << "QP_OPENER_LOG is not set: run this test through CTest";
    std::remove(log.c_str());

    const char address[] = "https://quintarel.example/path?a=1&b=2#top";
    HINSTANCE result =
        ShellExecuteA(GetDesktopWindow(), "open", address, nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(ShellResult(result), 32);

    std::vector<std::string> lines = AwaitOpener(log, std::chrono::seconds(30));
    ASSERT_EQ(lines.size(), 2u) << "the stand-in opener was not started";
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], address);
    std::remove(log.c_str());
}

TEST(ShellWindows, AMissingFileIsNotFound)
{
    HINSTANCE result = ShellExecuteA(nullptr, "open", "C:\\no such folder\\no such file.txt",
                                     nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(ShellResult(result), SE_ERR_FNF);
}

} // namespace
