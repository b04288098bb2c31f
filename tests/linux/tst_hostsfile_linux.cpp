// The real lookup of names that only the hosts file knows, with no name server reachable: in
// mount and network namespaces of the test's own, where /etc/hosts, /etc/nsswitch.conf and
// /etc/resolv.conf are files of the test's, the last naming a server no route leads to. Both
// namespaces, and the files bound over the system's, end with the test process.
#include "net/mdlResolution.h"
#include "tests/support/shared.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool WriteText(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string Errno(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Mount and network namespaces of this process's own, as root or through a user namespace.
// Empty on success, else why not.
std::string EnterNamespaces()
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0)
        return {};
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return Errno("unshare");
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map the user namespace";
    return {};
}

class HostsFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { why_ = Prepare(); }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        if (!folder_.empty())
            fs::remove_all(folder_, ignored);
    }

    void SetUp() override
    {
        if (!why_.empty())
            QP_SKIP_OR_FAIL(why_);
    }

    // Before any lookup of the process, so that the resolver reads the test's files.
    static std::string Prepare()
    {
        char pattern[] = "/tmp/qp-hostsfile-XXXXXX";
        if (!::mkdtemp(pattern))
            return Errno("mkdtemp");
        folder_ = pattern;
        const std::string hosts = "127.0.0.1 localhost\n"
                                  "::1 localhost\n"
                                  "fd00::7 v6only.test\n"
                                  "192.0.2.7 both.test\n"
                                  "fd00::8 both.test\n";
        // A server in the documentation range, which nothing routes to here: a lookup the
        // hosts file cannot answer fails at once, as it does offline.
        const std::string resolv = "nameserver 192.0.2.53\noptions timeout:1 attempts:1\n";
        if (!WriteText(folder_ / "hosts", hosts) ||
            !WriteText(folder_ / "nsswitch.conf", "hosts: files dns\n") ||
            !WriteText(folder_ / "resolv.conf", resolv))
            return "cannot write the test's files in " + folder_.string();
        if (std::string why = EnterNamespaces(); !why.empty())
            return why;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Errno("making the mounts private");
        for (const char *name : {"hosts", "nsswitch.conf", "resolv.conf"}) {
            const std::string target = std::string("/etc/") + name;
            if (::mount((folder_ / name).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return Errno(("binding over " + target).c_str());
        }
        return {};
    }

    fakes::MessageRecorder boxes;

private:
    static inline std::string why_;
    static inline fs::path folder_;
};

TEST_F(HostsFile, NamesWithNoNameServer)
{
    struct Row {
        const char *name;
        const char16_t *host;
        const char16_t *result;
    };
    const Row rows[] = {
        {"known by IPv6 alone", u"v6only.test", u"fd00::7"},
        {"known by both: IPv4 wins", u"both.test", u"192.0.2.7"},
        {"known to neither: the box", u"nowhere.test", u""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        boxes.boxes.clear();
        fakes::InstalledBoxes b(boxes);
        EXPECT_EQ(mdlResolution::ResolveHostAddress(row.host), qp::Text(row.result));
        ASSERT_EQ(boxes.boxes.size(), *row.result ? 0u : 1u);
        if (!*row.result) {
            EXPECT_EQ(boxes.boxes[0].prompt,
                      u"Windows Sockets are not responding. Unable to successfully get Host Name.");
        }
    }
}

} // namespace
