#pragma once
// The window fixture as a GoogleTest fixture, for the window suite both builds run.
#include "tests/support/shared.h"
#include "tests/support/window.h"

namespace fakes {

class SharedWindowFixture : public ::testing::Test, protected WindowFixture
{
protected:
    void SetUp() override { SetUpWindow(); }
    void TearDown() override { TearDownWindow(); }
};

} // namespace fakes
