#pragma once
// A test that needs what this machine lacks is skipped with the reason, except under CI=true,
// where such a skip is a failure. The rule is written once, here; each framework's support
// header (shared.h for GoogleTest, fakes.h for QtTest) says how its tests fail and skip, as
// QP_TEST_FAIL(reason, suffix) and QP_TEST_SKIP(reason).
#include <cstdlib>
#include <cstring>

namespace fakes {

inline bool MustNotSkip()
{
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace fakes

#define QP_SKIP_OR_FAIL(reason)                                                                    \
    do {                                                                                           \
        if (fakes::MustNotSkip())                                                                  \
            QP_TEST_FAIL(reason, " (CI=true: a skip is a failure)");                               \
        QP_TEST_SKIP(reason);                                                                      \
    } while (0)
