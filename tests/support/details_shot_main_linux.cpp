// The Details window's picture program on Linux: the Qt backend needs its application.
#include "tests/support/details_shot.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return DetailsShot(argc > 1 ? std::atoi(argv[1]) : 5);
}
