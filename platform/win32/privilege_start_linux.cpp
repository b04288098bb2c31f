// Linked into the program alone: its privileges are settled before the constructor of any
// library it loads (Qt's among them) or of its own runs. The dynamic linker calls the
// program's pre-initialisers first of all.
#include "platform/win32/privilege.h"

#include <unistd.h>

namespace {

void SettleFirst(int, char **, char **)
{
    if (win32::SettlePrivileges().empty())
        return;
    // Not one step further with a privilege it could not give up; main would say the same, but
    // only after the libraries' constructors.
    static const char line[] = "quintarel-ping: cannot give up its privileges\n";
    [[maybe_unused]] ssize_t told = ::write(2, line, sizeof line - 1);
    ::_exit(1);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const settleFirst)(int, char **,
                                                                        char **) = SettleFirst;

} // namespace
