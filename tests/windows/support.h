#pragma once
// What the Windows suites share: a skip that CI turns into a failure.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace windows_tests {

// Under CI a test that cannot run is a failure, elsewhere a skip with the reason.
inline bool MustNotSkip()
{
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace windows_tests

#define QP_SKIP_OR_FAIL(reason)                                                                    \
    do {                                                                                           \
        if (windows_tests::MustNotSkip())                                                          \
            GTEST_FAIL() << (reason) << " (CI=true: a skip is a failure)";                         \
        GTEST_SKIP() << (reason);                                                                  \
    } while (0)
