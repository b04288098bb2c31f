// Time from exec to the first frame a program draws in its window, under an X server (Xvfb).
// Runs each program given on the command line in turn, several rounds, and prints the median
// of each in milliseconds, then their ratio (first / second) as "startup_ratio"; each round's
// pair goes to standard error, to see how far they spread.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from spawning `program` until something is drawn inside the first top-level
// window it maps; -1 when nothing shows within 20 s.
double FirstFrame(Display *x, int damageEvent, const char *program)
{
    Window root = DefaultRootWindow(x);
    XSelectInput(x, root, SubstructureNotifyMask);
    Damage damage = XDamageCreate(x, root, XDamageReportRawRectangles);
    XSync(x, False);
    while (XPending(x)) {
        XEvent stale;
        XNextEvent(x, &stale);
    }

    char *argv[] = {const_cast<char *>(program), nullptr};
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return -1;

    double result = -1;
    bool mapped = false;
    XRectangle area{};
    const Clock::time_point give_up = start + std::chrono::seconds(20);
    while (result < 0 && Clock::now() < give_up) {
        if (!XPending(x)) {
            pollfd p{ConnectionNumber(x), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == MapNotify && !mapped && !e.xmap.override_redirect) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x, e.xmap.window, &a)) {
                mapped = true;
                area = {short(a.x), short(a.y), (unsigned short)a.width, (unsigned short)a.height};
            }
        } else if (e.type == damageEvent + XDamageNotify && mapped) {
            auto *d = reinterpret_cast<XDamageNotifyEvent *>(&e);
            const XRectangle &r = d->area;
            bool inside = r.x < area.x + area.width && r.x + r.width > area.x &&
                          r.y < area.y + area.height && r.y + r.height > area.y;
            if (inside)
                result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    XDamageDestroy(x, damage);
    XSync(x, False);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM YARDSTICK [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 15;
    Display *x = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!x || !XDamageQueryExtension(x, &damageEvent, &damageError)) {
        std::fprintf(stderr, "bench_startup: needs an X server with the DAMAGE extension\n");
        return 1;
    }
    std::vector<double> program, yardstick;
    FirstFrame(x, damageEvent, argv[1]); // warm the caches of both before counting
    FirstFrame(x, damageEvent, argv[2]);
    for (int r = 0; r < rounds; ++r) {
        double a = FirstFrame(x, damageEvent, argv[1]);
        double b = FirstFrame(x, damageEvent, argv[2]);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "bench_startup: a window did not show\n");
            return 1;
        }
        program.push_back(a);
        yardstick.push_back(b);
        std::fprintf(stderr, "round %d: %.1f %.1f\n", r + 1, a, b);
    }
    std::printf("startup_ms: %.1f\n", Median(program));
    std::printf("startup_bare_ms: %.1f\n", Median(yardstick));
    std::printf("startup_ratio: %.2f\n", Median(program) / Median(yardstick));
    XCloseDisplay(x);
    return 0;
}
