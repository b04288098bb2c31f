#pragma once
// What the GoogleTest suites of both builds share: the program's text printed readably in a
// failure, and a skip that CI turns into a failure.
#include "platform/text/text.h"
#include "tests/support/fakes_shared.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qp {

inline void PrintTo(const Text &text, std::ostream *out)
{
    *out << '"' << text.ToUtf8() << '"';
}

} // namespace qp

#define QP_SKIP_OR_FAIL(reason)                                                                    \
    do {                                                                                           \
        if (fakes::MustNotSkip())                                                                  \
            GTEST_FAIL() << (reason) << " (CI=true: a skip is a failure)";                         \
        GTEST_SKIP() << (reason);                                                                  \
    } while (0)
