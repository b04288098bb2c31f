/*
 * Passes the log to the window and, given a host, arms a timer whose tick enters it and raises
 * Command1's click.
 */
#include "ui/Startup.h"

#include "platform/win32/ansi.h"

#include <utility>

Startup::Startup(const std::optional<std::string> &host, SessionLog log) : begin_(window.Form(), 0)
{
    window.Log = std::move(log);
    if (!host)
        return;
    host_ = win32::FromAnsi(*host);
    begin_.Tick = [this] { TypeHostAndPing(); };
    begin_.SetEnabled(true);
}

int Startup::Run(toolkit::Application &app)
{
    return app.Run(window.Form());
}

void Startup::TypeHostAndPing()
{
    // Stopped first, so that the click is raised once.
    begin_.SetEnabled(false);
    window.Text1.SetText(*host_);
    toolkit::Raise(window.Command1.Click);
}
