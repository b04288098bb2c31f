#include "Startup.h"

Startup::Startup(const std::optional<std::string> &host) : begin_(window.Form(), 0)
{
    if (!host)
        return;
    host_ = QString::fromLocal8Bit(*host);
    begin_.Tick = [this] { TypeHostAndPing(); };
    begin_.SetEnabled(true);
}

int Startup::Run(toolkit::Application &app)
{
    return app.Run(window.Form());
}

void Startup::TypeHostAndPing()
{
    begin_.SetEnabled(false);
    window.Text1.SetText(*host_);
    toolkit::Raise(window.Command1.Click);
}
