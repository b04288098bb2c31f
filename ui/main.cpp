#include "frmPing.h"

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv, {QString::fromUtf16(frmPing::kBanner)});
    frmPing window;
    return app.Run(window.Form());
}
