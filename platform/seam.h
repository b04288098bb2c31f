#pragma once
// One replaceable backend per platform service: the real one is the default, a test installs a
// fake for as long as it needs it.

namespace win32 {

template <class Api> class Seam
{
public:
    // Constant: a seam is usable before any constructor of the program runs.
    constexpr explicit Seam(Api &real) : real_(real), current_(&real) {}

    Api &operator*() const { return *current_; }
    Api *operator->() const { return current_; }

    // nullptr puts the real backend back. Gives the one replaced.
    Api *Install(Api *api)
    {
        Api *previous = current_;
        current_ = api ? api : &real_;
        return previous;
    }

private:
    Api &real_;
    Api *current_;
};

} // namespace win32
