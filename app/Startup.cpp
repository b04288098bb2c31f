#include "app/Startup.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

Startup::Startup(const std::optional<std::string> &host, SessionLog log, const Probe &probe,
                 const CommandLine::ProbeSet &set)
    : begin_(window.Form(), 0)
{
    window.Log = std::move(log);
    // What was left from the last run; a file that cannot be read is the defaults, told on a
    // console and never in a box.
    std::vector<std::string> notes;
    const Settings settings = Settings::Load(notes);
    window.UseSettings(settings);
    // The settings keep the file's probe, so that a save never writes the command line's.
    window.UseProbe(CommandLine::Merged(settings.probe, probe, set));
    if (!toolkit::kTellsInABox)
        for (const std::string &note : notes)
            std::fprintf(stderr, "quintarel-ping: %s\n", note.c_str());
    if (!host)
        return;
    host_ = qp::Text::FromUtf8(*host);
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
