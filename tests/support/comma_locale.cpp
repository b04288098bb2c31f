// Linked into a suite that CTest runs a second time with QP_COMMA_LOCALE set: every case of it
// then runs with the C library's numbers in a locale whose decimal mark is a comma, so that a
// figure written through the locale would read "0,042" and fail the same tables.
#include "tests/support/locale.h"
#include "tests/support/shared.h"

#include <cstdlib>

namespace {

class CommaLocale : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const std::string name = fakes::SetCommaLocale();
        if (name.empty())
            QP_SKIP_OR_FAIL(QP_NO_COMMA_LOCALE);
        std::printf("The C library's numbers in the locale %s\n", name.c_str());
    }
    void TearDown() override { fakes::SetCLocale(); }
};

[[maybe_unused]] const bool registered =
    std::getenv("QP_COMMA_LOCALE") != nullptr &&
    ::testing::AddGlobalTestEnvironment(new CommaLocale) != nullptr;

} // namespace
