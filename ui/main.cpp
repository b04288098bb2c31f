#include "frmPing.h"

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv);
    frmPing window;
    return app.Run(window.Form());
}
