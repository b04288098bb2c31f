#pragma once
// What the GoogleTest suites of both builds share: the program's text printed readably in a
// failure, a skip that CI turns into a failure, and the network modules' fixture.
#include "platform/text/text.h"
#include "tests/support/fakes_shared.h"
#include "tests/support/skip.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qp {

inline void PrintTo(const Text &text, std::ostream *out)
{
    *out << '"' << text.ToUtf8() << '"';
}

} // namespace qp

// How a GoogleTest case fails and skips, for QP_SKIP_OR_FAIL.
#define QP_TEST_FAIL(reason, suffix) GTEST_FAIL() << (reason) << (suffix)
#define QP_TEST_SKIP(reason) GTEST_SKIP() << (reason)

namespace fakes {

// The network modules' fakes, fresh for each case and for each row of a table; a case installs
// those its path reaches.
class NetworkFixture : public ::testing::Test
{
protected:
    // The boxes carry the application's title, which the window code sets for the program.
    void SetUp() override
    {
        toolkit::SetApplicationTitle(u"Ping");
        Reset();
    }

    virtual void Reset()
    {
        CallLog().clear();
        boxes = {};
        sockets = {};
        icmp = {};
    }

    MessageRecorder boxes;
    FakeSockets sockets;
    FakeIcmp icmp;
};

} // namespace fakes
