// The Details window's picture program on Windows: the winapi backend needs nothing first.
#include "tests/support/details_shot.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    return DetailsShot(argc > 1 ? std::atoi(argv[1]) : 5);
}
