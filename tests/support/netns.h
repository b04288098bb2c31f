#pragma once
// A network namespace of the test's own, with a veth pair to a peer namespace (a child process
// that sleeps in a namespace of its own). Both vanish with the test process.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace netns {

// Moves this process into a new network namespace, as root or through a user namespace.
// Empty on success, else why not.
QString EnterNamespace();

// Runs a command to its end; false with the reason in `why` when it fails.
bool Run(const QStringList &command, QString *why);

bool WriteFile(const QString &path, const QByteArray &text);

class Peer
{
public:
    ~Peer();
    // Starts the peer and links it: `qpA` here with `us`/24, `qpB` there with `peer`/24, both
    // up. Empty on success, else why not.
    QString Start(const QString &us, const QString &peer);
    // Runs a shell command inside the peer's namespace.
    bool Shell(const QString &command, QString *why);
    // Ends the peer: its namespace, and with it both ends of the veth pair, go away.
    void Kill();

private:
    QProcess process_;
    QString pid_;
};

} // namespace netns
