#include "netns.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace netns {

bool WriteFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QString EnterNamespace()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return {};
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return QString("unshare: %1").arg(strerror(errno));
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map",
                   QByteArray::number(0) + " " + QByteArray::number(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map",
                   QByteArray::number(0) + " " + QByteArray::number(gid) + " 1"))
        return "cannot map the user namespace";
    return {};
}

bool Run(const QStringList &command, QString *why)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = command.join(' ') + ": " +
               QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + p.errorString();
        return false;
    }
    return true;
}

Peer::~Peer()
{
    Kill();
}

QString Peer::Start(const QString &us, const QString &peer)
{
    process_.start("unshare", {"-n", "sleep", "600"});
    if (!process_.waitForStarted(5000))
        return "cannot start the peer namespace: " + process_.errorString();
    pid_ = QString::number(process_.processId());
    // Wait until the peer has left our namespace.
    const QString ours = QFile::symLinkTarget("/proc/self/ns/net");
    for (int i = 0; i < 200 && QFile::symLinkTarget("/proc/" + pid_ + "/ns/net") == ours; ++i)
        QThread::msleep(10);
    if (QFile::symLinkTarget("/proc/" + pid_ + "/ns/net") == ours)
        return "the peer did not enter its namespace";
    QString why;
    const QStringList steps[] = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", "qpA", "type", "veth", "peer", "name", "qpB"},
        {"ip", "link", "set", "qpB", "netns", pid_},
        {"ip", "addr", "add", us + "/24", "dev", "qpA"},
        {"ip", "link", "set", "qpA", "up"},
    };
    for (const auto &step : steps)
        if (!Run(step, &why))
            return why;
    if (!Shell(QString("ip link set lo up && ip addr add %1/24 dev qpB && ip link set qpB up")
                   .arg(peer),
               &why))
        return why;
    return {};
}

bool Peer::Shell(const QString &command, QString *why)
{
    return Run({"nsenter", "-t", pid_, "-n", "sh", "-c", command}, why);
}

void Peer::Kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

} // namespace netns
