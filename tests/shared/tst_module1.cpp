// The shell wrapper through a faked shell and desktop: every argument handed on as the system's
// ANSI text, none given as a null pointer, the desktop as the owner, and the shell's answer
// never looked at.
#include "platform/win32/ansi.h"
#include "tests/support/shared.h"
#include "ui/Module1.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

using fakes::CallLog;

namespace {

using OptionalText = std::optional<qp::Text>;

// One call's arguments. An unset optional stands for an argument not given, which is distinct from
// empty text.
struct ArgumentsRow {
    const char *name;
    qp::Text operation, document;
    OptionalText parameters, directory;
    std::int32_t showCommand;
};

// GoogleTest finds this function through the row's namespace and uses it to print the parameter;
// without it, a failure would show the row as raw bytes.
void PrintTo(const ArgumentsRow &row, std::ostream *out)
{
    *out << row.name;
}

class HandsEveryArgumentOn : public ::testing::TestWithParam<ArgumentsRow>
{
protected:
    // The call log is shared between tests, so entries left by an earlier one would break the
    // count of two calls below.
    void SetUp() override { CallLog().clear(); }
};

TEST_P(HandsEveryArgumentOn, ToTheShell)
{
    const ArgumentsRow &row = GetParam();
    fakes::FakeDesktop desktop;
    fakes::FakeShell shell;
    fakes::InstalledShell installed(shell);
    Module1::ShellOpenDocument(row.operation, row.document, row.parameters, row.directory,
                               row.showCommand);
    ASSERT_EQ(CallLog().size(), std::size_t{2});
    EXPECT_EQ(CallLog().front(), "GetDesktopWindow"); // asked first
    ASSERT_EQ(shell.requests.size(), std::size_t{1});
    const fakes::ShellRequest &r = shell.requests[0];
    // Keeps "not given" apart from "empty": an unset text stays unset, while empty text becomes an
    // empty string. The comparisons below would therefore notice a null pointer passed for empty
    // text, or the reverse.
    auto ansi = [](const OptionalText &t) {
        return t ? std::optional<std::string>(win32::ToAnsi(t->View())) : std::nullopt;
    };
    EXPECT_EQ(r.owner, desktop.desktop);
    EXPECT_EQ(r.operation, ansi(row.operation));
    EXPECT_EQ(r.file, ansi(row.document));
    EXPECT_EQ(r.parameters, ansi(row.parameters));
    EXPECT_EQ(r.directory, ansi(row.directory));
    EXPECT_EQ(r.showCommand, row.showCommand);
}

// The non-ASCII row compares against the same ToAnsi conversion, so it does not depend on which
// code page is in use.
INSTANTIATE_TEST_SUITE_P(
    Module1, HandsEveryArgumentOn,
    ::testing::Values(
        ArgumentsRow{"none given", u"Open", u"https://quintarel.example/", std::nullopt,
                     std::nullopt, 1},
        ArgumentsRow{"empty is not none", u"open", u"x", qp::Text(u""), qp::Text(u""), 0},
        ArgumentsRow{"all given, non-ASCII", u"explore", qp::Text::FromUtf8("/tmp/Größe ✓"),
                     qp::Text(u"-a \"b c\""), qp::Text::FromUtf8("/tmp/dir é"), 3}));

// Runs the same call with a different scripted shell answer each time; success and failure must
// look alike to the user.
class ResultIsNotLookedAt : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { CallLog().clear(); }
};

TEST_P(ResultIsNotLookedAt, NothingIsTold)
{
    fakes::FakeShell shell;
    shell.results = {GetParam()};
    fakes::InstalledShell installed(shell);
    fakes::MessageRecorder boxes;
    fakes::InstalledBoxes installedBoxes(boxes);
    Module1::ShellOpenDocument(u"Open", u"https://quintarel.example/", std::nullopt, std::nullopt,
                               1);
    // Exactly one request also means that a failure is not tried again.
    EXPECT_EQ(shell.requests.size(), std::size_t{1});
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Module1, ResultIsNotLookedAt,
                         ::testing::Values(win32::kShellExecuteStarted, // started
                                           win32::SE_ERR_NOASSOC,       // no association
                                           0));                         // zero

} // namespace
