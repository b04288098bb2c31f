#pragma once
// A C library locale whose decimal mark is a comma, as a German desktop gives the program (Qt
// sets the C library's locale from the desktop): each build knows it by other names, so the
// first of them that this machine has and that writes "0,5" is taken.
#include <clocale>
#include <cstdio>
#include <string>

namespace fakes {

// Sets LC_NUMERIC to such a locale and gives its name; with none, leaves "C" and gives "".
inline std::string SetCommaLocale()
{
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German"}) {
        if (!std::setlocale(LC_NUMERIC, name))
            continue;
        // The proof that a formatter which followed the locale would be caught: printf itself
        // writes the comma.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (std::string(text) == "0,5")
            return name;
    }
    std::setlocale(LC_NUMERIC, "C");
    return {};
}

inline void SetCLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace fakes

// Why a comma locale is missing, for QP_SKIP_OR_FAIL.
#define QP_NO_COMMA_LOCALE                                                                         \
    "no locale with a decimal comma here (de_DE.UTF-8 on Linux: scripts/deps.sh generates it; "    \
    "German under Wine)"
