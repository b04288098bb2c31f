// The settings file on Linux, through the real file service: where it lives by the environment,
// and a file or folder that the user may not read or write, as an ordinary user meets it (the
// case runs as the user nobody when the suite runs as root, who may read every file).
#include "platform/files/settingsfile.h"
#include "session/Settings.h"
#include "tests/support/shared.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The environment variables of one case, put back afterwards.
class Environment
{
public:
    void Set(const char *name, const std::optional<std::string> &value)
    {
        const char *old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~Environment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SettingsFileLinux, PathFollowsTheEnvironment)
{
    struct PathRow {
        std::string name;
        std::optional<std::string> config, home;
        std::string path;
    };
    const std::vector<PathRow> rows{
        {"XDG_CONFIG_HOME", "/srv/config", "/home/ann", "/srv/config/quintarel-ping/settings.ini"},
        {"unset: under HOME", std::nullopt, "/home/ann",
         "/home/ann/.config/quintarel-ping/settings.ini"},
        {"empty: under HOME", "", "/home/ann", "/home/ann/.config/quintarel-ping/settings.ini"},
        {"not absolute: under HOME", "config", "/home/ann",
         "/home/ann/.config/quintarel-ping/settings.ini"},
    };
    for (const PathRow &r : rows) {
        SCOPED_TRACE(r.name);
        Environment env;
        env.Set("XDG_CONFIG_HOME", r.config);
        env.Set("HOME", r.home);
        std::string reason;
        EXPECT_EQ(win32::SettingsPath(reason), r.path);
    }
}

// What Load and Save gave in a child process as an ordinary user.
struct Outcome {
    bool loadedDefaults;
    bool noted;
    bool saved;
};

class NoPermission : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/qp-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        ::chmod(folder, 0755);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::all, ignored);
        for (const auto &entry : fs::recursive_directory_iterator(folder_, ignored))
            fs::permissions(entry.path(), fs::perms::all, ignored);
        fs::remove_all(folder_, ignored);
    }

    // Load, then Save, with the settings under `config`, in a child as the user nobody (or as
    // this user, when it is not root).
    Outcome AsUser(const std::string &config)
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            std::vector<std::string> notes;
            const Settings s = Settings::Load(notes);
            std::string reason;
            Settings changed = s;
            changed.notify = true;
            const char result[3] = {char('0' + (s == Settings())), char('0' + !notes.empty()),
                                    char('0' + changed.Save(reason))};
            (void)!::write(pipe[1], result, 3);
            ::_exit(0);
        }
        ::close(pipe[1]);
        char result[3] = {};
        const bool read = ::read(pipe[0], result, 3) == 3;
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return {result[0] == '1', result[1] == '1', result[2] == '1'};
    }

    std::string folder_;
};

TEST_F(NoPermission, UnreadableOrUnwritableGivesTheDefaults)
{
    const fs::path config = fs::path(folder_) / "config";
    const fs::path file = config / "quintarel-ping" / "settings.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[notify]\nenabled = true\ndown_after = 7\n";
    fs::permissions(file, fs::perms::owner_write); // 0200: no one reads it
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read |
                                            fs::perms::others_exec); // 0555: no one writes

    const Outcome unreadable = AsUser(config.string());
    EXPECT_TRUE(unreadable.loadedDefaults);
    EXPECT_TRUE(unreadable.noted);
    EXPECT_FALSE(unreadable.saved); // its folder takes no file of the user's
    // The file the user could not replace is as it was.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "[notify]\nenabled = true\ndown_after = 7\n");
}

// The settings are the user's alone: written 0600, over a file others could read too, and
// whatever the umask.
TEST_F(NoPermission, WrittenForItsUserAlone)
{
    const fs::path file = fs::path(folder_) / "config" / "quintarel-ping" / "settings.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[notify]\n";
    ::chmod(file.c_str(), 0644);
    Environment env;
    env.Set("XDG_CONFIG_HOME", (fs::path(folder_) / "config").string());
    const mode_t mask = ::umask(0);
    std::string reason;
    const bool saved = Settings().Save(reason);
    ::umask(mask);
    ASSERT_TRUE(saved) << reason;
    struct stat st {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A folder from the environment is bytes, not always UTF-8: the settings go where it names,
// under that very name, and come back from there.
TEST_F(NoPermission, AFolderNameThatIsNoUtf8)
{
    const std::string config = folder_ + "/conf\xff\xfeig";
    Environment env;
    env.Set("XDG_CONFIG_HOME", config);
    Settings settings;
    settings.notify = true;
    std::string reason;
    ASSERT_TRUE(settings.Save(reason)) << reason;
    struct stat st {
    };
    EXPECT_EQ(::stat((config + "/quintarel-ping/settings.ini").c_str(), &st), 0);
    std::vector<std::string> notes;
    EXPECT_TRUE(Settings::Load(notes).notify);
    EXPECT_TRUE(notes.empty());
}

} // namespace
