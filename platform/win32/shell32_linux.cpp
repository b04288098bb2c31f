#include "platform/win32/shell32_linux.h"
#include "platform/win32/shell32.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace win32 {
namespace {

constexpr char kOpener[] = "xdg-open";

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool IsAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "scheme:" as an address starts (RFC 3986); a scheme of one letter would be a drive elsewhere,
// so it takes two.
bool LooksLikeAddress(std::string_view text)
{
    if (text.empty() || !IsAlpha(text[0]))
        return false;
    std::size_t i = 1;
    while (i < text.size() && (IsAlpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return i >= 2 && i < text.size() && text[i] == ':';
}

std::string CurrentDirectory()
{
    std::string buffer(256, '\0');
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

// Relative to `base`, so that no argument handed on can start with "-" and read as an option.
std::string Absolute(const std::string &path, const std::string &base)
{
    if (!path.empty() && path[0] == '/')
        return path;
    if (base.empty())
        return {};
    return base.back() == '/' ? base + path : base + "/" + path;
}

void ReapLater(pid_t pid)
{
    // The opener may live as long as the browser it starts; a thread of its own collects it so
    // the caller never waits and no zombie is left.
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: collect it if it is already done, else it waits for our exit.
        waitpid(pid, nullptr, WNOHANG);
    }
}

int Start(const ShellLaunch &plan)
{
    std::vector<char *> argv;
    for (const std::string &a : plan.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int rc = posix_spawn_file_actions_init(&actions))
        return ShellErrorFromErrno(rc);
    if (int rc = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return ShellErrorFromErrno(rc);
    }
    if (!plan.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, plan.directory.c_str());
    // A clean signal state (SIGPIPE's default too, which this program ignores) and a session of
    // its own: the browser outlives this program and a Ctrl+C in the terminal that started us.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // A missing opener means nothing is set up to open documents; a missing program is a
        // missing file.
        if (rc == ENOENT && plan.argv[0] != kOpener)
            return SE_ERR_FNF;
        return ShellErrorFromErrno(rc);
    }
    ReapLater(pid);
    return kShellExecuteStarted;
}

class LinuxShell final : public ShellApi
{
public:
    HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                            LPCSTR lpDirectory, INT) override
    {
        // The owner and the show command have no meaning to the opener: it places its own
        // window.
        ShellLaunch plan = PlanShellExecute(lpOperation, lpFile, lpParameters, lpDirectory);
        int result = plan.error ? plan.error : Start(plan);
        return reinterpret_cast<HINSTANCE>(std::intptr_t{result});
    }
};

} // namespace

ShellApi &SystemShell()
{
    static LinuxShell realShell;
    return realShell;
}

ShellLaunch PlanShellExecute(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                             LPCSTR lpDirectory)
{
    ShellLaunch plan;
    std::string verb = lpOperation && *lpOperation ? Lower(lpOperation) : "open";
    if (verb != "open" && verb != "explore") {
        plan.error = SE_ERR_NOASSOC;
        return plan;
    }

    std::string base = CurrentDirectory();
    if (lpDirectory && *lpDirectory) {
        struct stat st {
        };
        std::string directory = Absolute(lpDirectory, base);
        if (directory.empty() || stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            plan.error = SE_ERR_PNF;
            return plan;
        }
        plan.directory = base = directory;
    }

    if (!lpFile || !*lpFile) {
        plan.error = SE_ERR_FNF;
        return plan;
    }
    std::string document = lpFile;
    std::string path = Absolute(document, base);
    struct stat st {
    };
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        if (LooksLikeAddress(document))
            plan.argv = {kOpener, document};
        else
            plan.error = SE_ERR_FNF;
        return plan;
    }
    if (verb == "open" && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
        plan.argv = {path};
        if (lpParameters)
            for (std::string &word : SplitParameters(lpParameters))
                plan.argv.push_back(std::move(word));
        return plan;
    }
    plan.argv = {kOpener, path};
    return plan;
}

std::vector<std::string> SplitParameters(std::string_view parameters)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        char c = parameters[i];
        if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
            word += '"';
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

int ShellErrorFromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN: return SE_ERR_OOM;
    case ENOEXEC:
    case ELIBBAD:
    case ETXTBSY: return ERROR_BAD_FORMAT;
    case ENOTDIR: return SE_ERR_PNF;
    default: // ENOENT among them: no opener installed
        return SE_ERR_NOASSOC;
    }
}

} // namespace win32
