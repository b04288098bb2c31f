// The whole-file service over Linux, for real, in folders of the test's own: what it writes,
// the permissions a replaced file keeps (never a special bit, nothing of another user's), and
// each refusal with strerror's words, leaving what was there as it was and no file of ours
// behind. Permission and a full disk are tried in a child process: as another user, and on a
// small tmpfs in a mount namespace of its own.
#include "platform/files/savefile.h"
#include "tests/support/shared.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qp::Text;

std::string FileText(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SaveFileLinux : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/qp-savefile-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override
    {
        ::chmod(folder.c_str(), 0755);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

// What a save in a child process saw: its reason, or empty when it went, and the folder's
// names and the old file's text after it.
struct Outcome {
    std::string reason;
    std::vector<std::string> entries;
    std::string old;
};

// Runs the save in a child that `prepare` sets up first (an empty text when it could); the
// child's outcome comes back through a pipe. A skip reason when the child could not be set up.
std::string InChild(const std::string &(*prepare)(const fs::path &), const fs::path &folder,
                    const fs::path &target, const std::string &bytes, Outcome &out)
{
    int pipes[2];
    if (::pipe(pipes) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipes[0]);
        std::string report;
        const std::string &problem = prepare(folder);
        if (!problem.empty()) {
            report = "!" + problem;
        } else {
            Text reason;
            const bool ok = win32::SaveWholeFile(Text::FromUtf8(target.string()), bytes, reason);
            report = (ok ? std::string() : reason.ToUtf8()) + '\n';
            for (const std::string &name : Entries(folder))
                report += name + '/';
            report += '\n' + FileText(folder / "session.csv");
        }
        (void)!::write(pipes[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipes[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipes[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, std::size_t(n));
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.starts_with("!"))
        return report.substr(1);
    const std::size_t first = report.find('\n');
    const std::size_t second = report.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return "the child said nothing";
    out.reason = report.substr(0, first);
    std::string names = report.substr(first + 1, second - first - 1);
    for (std::size_t slash; (slash = names.find('/')) != std::string::npos;) {
        out.entries.push_back(names.substr(0, slash));
        names.erase(0, slash + 1);
    }
    out.old = report.substr(second + 1);
    return {};
}

// A folder it may not write to: root writes anywhere, so root's child becomes nobody.
const std::string &AsAnotherUser(const fs::path &folder)
{
    static const std::string none, cannot = "cannot become another user";
    ::chmod(folder.c_str(), 0555);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0))
        return cannot;
    return none;
}

// A folder anyone may write to, and in it a file of root's that the user may read but not
// write: a rename would replace it, but the file is not the user's to replace.
const std::string &AsAnotherUserInAnOpenFolder(const fs::path &folder)
{
    static const std::string none, cannot = "cannot become another user";
    ::chmod(folder.c_str(), 0777);
    ::chmod((folder / "session.csv").c_str(), 0644);
    if (::geteuid() != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        return cannot;
    return none;
}

// The folder as a tmpfs of 64 KiB, the old file written into it first.
const std::string &OnASmallDisk(const fs::path &folder)
{
    static const std::string none, cannot = "no mount namespace with a tmpfs of its own";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return cannot;
    std::ofstream(folder / "session.csv", std::ios::binary) << "old\r\n";
    return none;
}

TEST_F(SaveFileLinux, RefusedInAChildWithItsReason)
{
    struct Row {
        const char *name;
        const std::string &(*prepare)(const fs::path &);
        std::size_t bytes;
        std::string reason;
    };
    const std::vector<Row> rows{
        {"no permission", AsAnotherUser, 10, "Permission denied"},
        {"another user's file", AsAnotherUserInAnOpenFolder, 10, "Permission denied"},
        {"disk full", OnASmallDisk, 1 << 20, "No space left on device"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        std::ofstream(folder / "session.csv", std::ios::binary) << "old\r\n";
        Outcome out;
        const std::string problem =
            InChild(row.prepare, folder, folder / "session.csv", std::string(row.bytes, 'x'), out);
        if (!problem.empty())
            QP_SKIP_OR_FAIL(problem);
        EXPECT_EQ(out.reason, row.reason);
        EXPECT_EQ(out.entries, std::vector<std::string>{"session.csv"});
        EXPECT_EQ(out.old, "old\r\n");
    }
}

TEST_F(SaveFileLinux, RefusedWithItsReason)
{
    struct Row {
        const char *name;
        std::string target; // inside the folder
        std::string reason;
        std::vector<std::string> left;
    };
    const std::vector<Row> rows{
        {"a directory in the file's place", "dir", "Is a directory", {"dir", "session.csv"}},
        {"a name too long", std::string(300, 'n') + ".csv", "File name too long", {"session.csv"}},
        {"a folder that does not exist",
         "missing/session.csv",
         "No such file or directory",
         {"session.csv"}},
        {"a file for a folder", "session.csv/x.csv", "Not a directory", {"session.csv"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        std::ofstream(folder / "session.csv", std::ios::binary) << "old\r\n";
        fs::create_directory(folder / "dir");
        Text reason;
        EXPECT_FALSE(
            win32::SaveWholeFile(Text::FromUtf8((folder / row.target).string()), "new", reason));
        EXPECT_EQ(reason.ToUtf8(), row.reason);
        std::vector<std::string> left = row.left;
        if (std::find(left.begin(), left.end(), "dir") == left.end())
            left.insert(left.begin(), "dir");
        EXPECT_EQ(Entries(folder), left);
        EXPECT_EQ(FileText(folder / "session.csv"), "old\r\n");
        EXPECT_TRUE(fs::is_empty(folder / "dir"));
    }
}

// A file replaced keeps its permissions; a new one gets the usual ones (0666 less the umask).
TEST_F(SaveFileLinux, ReplacedFileKeepsItsPermissions)
{
    const fs::path kept = folder / "kept.csv";
    std::ofstream(kept, std::ios::binary) << "old";
    ::chmod(kept.c_str(), 0640);
    Text reason;
    ASSERT_TRUE(win32::SaveWholeFile(Text::FromUtf8(kept.string()), "new", reason))
        << reason.ToUtf8();
    struct stat st {
    };
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FileText(kept), "new");

    const mode_t mask = ::umask(022);
    const fs::path fresh = folder / "fresh.csv";
    ASSERT_TRUE(win32::SaveWholeFile(Text::FromUtf8(fresh.string()), "", reason));
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(FileText(fresh), "");
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"fresh.csv", "kept.csv"}));
}

} // namespace

namespace {

// A file replaced passes on its permissions only where it is the user's, and never the bits that
// would make the new file run as another user or group, or stick in its folder; over another
// user's file the new one is the user's own with the usual permissions.
TEST_F(SaveFileLinux, TheFileWrittenTakesNoOnesSpecialBits)
{
    struct Row {
        const char *name;
        mode_t before;
        bool anotherUsers;
        mode_t after;
    };
    const std::vector<Row> rows{
        {"setuid", 04755, false, 0755},
        {"setgid", 02750, false, 0750},
        {"sticky", 01644, false, 0644},
        {"all three, every permission", 07777, false, 0777},
        {"another user's", 0666, true, 0644},
        {"another user's, setuid and setgid", 06777, true, 0644},
    };
    const mode_t mask = ::umask(022);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.anotherUsers && ::geteuid() != 0) {
            ADD_FAILURE() << "only root can give a file to another user";
            continue;
        }
        const fs::path target = folder / (std::string(row.name) + ".txt");
        std::ofstream(target, std::ios::binary) << "old";
        if (row.anotherUsers) {
            ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(target.c_str(), row.before), 0);
        Text reason;
        ASSERT_TRUE(win32::SaveWholeFile(Text::FromUtf8(target.string()), "new", reason))
            << reason.ToUtf8();
        struct stat st {
        };
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.after);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(FileText(target), "new");
    }
    ::umask(mask);
}

} // namespace
