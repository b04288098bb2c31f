#pragma once
// A process of a test's own, ended with the object: its standard input a pipe when asked for,
// one of its descriptors (`report`) a pipe that this side reads line by line, and variables
// added to the test's environment. Header-only: the suites that start real servers and the
// program itself share it.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace child {

using namespace std::chrono_literals;

// How Stop ends a process: `grace` after its input is closed, it is sent SIGCONT and SIGTERM;
// `afterTerm` later still running, SIGKILL.
struct Ending {
    std::chrono::milliseconds grace = 1s;
    std::chrono::milliseconds afterTerm = 1s;
};

class Child
{
public:
    Child() = default;
    explicit Child(Ending ending) : ending_(ending) {}
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { Stop(); }

    // Empty when it started; otherwise why not.
    std::string Start(const std::vector<std::string> &argv, int report, bool input = false,
                      const std::vector<std::string> &extraEnvironment = {})
    {
        int out[2] = {-1, -1}, in[2] = {-1, -1};
        if ((report >= 0 && ::pipe2(out, O_CLOEXEC) != 0) || (input && ::pipe2(in, O_CLOEXEC) != 0))
            return std::string("no pipe: ") + std::strerror(errno);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (report != 1)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (report >= 0)
            posix_spawn_file_actions_adddup2(&actions, out[1], report);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> environment;
        for (char **e = environ; *e; ++e)
            environment.emplace_back(*e);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char *> envp;
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int spawned =
            posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : {out[1], in[0]})
            if (fd >= 0)
                ::close(fd);
        out_ = out[0];
        in_ = in[1];
        if (spawned != 0) {
            pid_ = -1;
            return "cannot start " + argv[0] + ": " + std::strerror(spawned);
        }
        return {};
    }

    // The next line the process reports, waiting at most `limit` and running `meanwhile`
    // between looks; nothing when it ends or the time is up.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit,
                                        const std::function<void()> &meanwhile = {})
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto at = pending_.find('\n');
            if (at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= until)
                return std::nullopt;
            if (meanwhile)
                meanwhile();
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) {
                char buffer[512];
                const ssize_t got = ::read(out_, buffer, sizeof buffer);
                if (got <= 0)
                    return std::nullopt;
                pending_.append(buffer, std::size_t(got));
            }
        }
    }

    bool Write(const std::string &line) const
    {
        return in_ >= 0 && ::write(in_, line.data(), line.size()) == ssize_t(line.size());
    }

    void Signal(int signal) const
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

    // Ends the process as `ending` says (the object's own by default): its input closed first,
    // which a well-behaved one takes as its end. Its wait status, or -1 when there was none.
    int Stop() { return Stop(ending_); }
    int Stop(Ending ending)
    {
        for (int *fd : {&in_, &out_})
            if (*fd >= 0)
                ::close(std::exchange(*fd, -1));
        if (pid_ <= 0)
            return -1;
        int status = 0;
        pid_t ended = 0;
        const int before = int(ending.grace / 20ms), after = int(ending.afterTerm / 20ms);
        for (int i = 0; i <= before + after && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0;
             ++i) {
            if (i == before) {
                ::kill(pid_, SIGCONT);
                ::kill(pid_, SIGTERM);
            }
            std::this_thread::sleep_for(20ms);
        }
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return status;
    }

    pid_t Pid() const { return pid_; }

private:
    Ending ending_{};
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    std::string pending_;
};

// An X server in `x` on a display number it picks itself (Xvfb -displayfd): the number, or
// nothing with `why` said. Two servers starting at once can reach for the same number, and the
// one that loses ends instead of taking the next, so a server that ends before telling its
// number is started again, three times at most.
inline std::optional<std::string> StartXvfb(Child &x, const std::string &screen, std::string &why,
                                            const std::function<void()> &meanwhile = {})
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        why = x.Start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen}, 3);
        if (!why.empty())
            return std::nullopt;
        std::optional<std::string> display = x.ReadLine(20s, meanwhile);
        if (display && !display->empty())
            return display;
        x.Stop();
    }
    why = "Xvfb did not start";
    return std::nullopt;
}

} // namespace child
