#pragma once
// A system library's function found on its first call rather than by the loader: the program
// then starts without the libraries it needs only once a ping or a double-click asks for them
// (each one, with the libraries it pulls in, costs milliseconds before the first frame under
// Wine). Include after <windows.h>. The library stays loaded for the rest of the process.

namespace win32 {

// The function `name` of `library`, or nullptr when either is missing. Thread-safe: each
// caller keeps the answer in a function-local static.
template <typename Function> Function *LateBound(const char *library, const char *name)
{
    HMODULE module = ::LoadLibraryA(library);
    if (!module)
        return nullptr;
    // Through the generic function type: a cast the compiler does not take for a mistake.
    return reinterpret_cast<Function *>(
        reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

} // namespace win32
