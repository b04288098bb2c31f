#pragma once
// What the program remembers between runs, as one small INI file that an administrator can
// preset:
//
//     [notify]
//     enabled = false
//     down_after = 3
//     up_after = 2
//     [details]
//     span = 10min
//     left = 120
//     top = 80
//     width = 640
//     height = 480
//     [ping]
//     timeout_ms = 1000
//     interval_ms = 500
//     size = 1400
//     ttl = 64
//     dont_fragment = true
//     source = 192.0.2.10
//
// Read leniently: a boolean is true/false, yes/no, on/off or 1/0; what is missing or unreadable
// is the default, a number out of range is clamped, and each such value is noted for the user;
// nothing makes it fail. Written whole; [ping] holds only what differs from the window's own
// rhythm, and is left out when nothing does, so a file written with the defaults reads as them.
// Plain C++: the file itself is reached through the platform's settings-file seam.
#include "net/Probe.h"

#include <optional>
#include <string>
#include <vector>

struct Settings {
    // The window's place on the screen, in pixels.
    struct Place {
        int left = 0, top = 0, width = 0, height = 0;
        bool operator==(const Place &) const = default;
    };

    static constexpr int kMinPlaceSize = 100;
    static constexpr int kMaxPlace = 100000;

    bool notify = false;
    int downAfter = 3;
    int upAfter = 2;
    // The Details window's time span: 1min, 10min, 1h or session.
    std::string span = "10min";
    std::optional<Place> detailsPlace;
    // What each echo asks, as [ping] says; its count is always none (the command line's only).
    // The size is checked against the larger family's bound here, the address's where it is
    // known.
    Probe probe;

    bool operator==(const Settings &) const = default;

    // The spans the file takes.
    static bool KnownSpan(const std::string &span);

    // The settings `text` gives; each value it had to pass over or clamp is told in `notes`, one
    // line each ("line 4: down_after = 500 is out of range (1 to 99): 99"), the first few of
    // them and then their count. What the file says is quoted with its controls escaped.
    static Settings Parse(const std::string &text, std::vector<std::string> &notes);
    // The whole file for these settings.
    std::string Write() const;

    // The settings of the settings file, the defaults where it is missing or cannot be read
    // (the reason in `notes` then, unless it is simply not there yet).
    static Settings Load(std::vector<std::string> &notes);
    // Written whole (a temporary file, then a rename); false with the reason. A read-only file
    // is kept as it is, and its save fails.
    bool Save(std::string &reason) const;
    // The prompt of the box that tells, once a run, that a save failed with `reason`.
    static std::string SaveFailureMessage(const std::string &reason);
};
