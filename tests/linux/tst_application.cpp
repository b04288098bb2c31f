// The program's application object: pictures read ahead while the window is built are the
// pictures the window would have read itself.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/toolkit/toolkit.h"
#include "ui/frmPing.h"

#include <QDBusConnection>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kMissing = u":/quintarel-ping/no-such-picture.jpg"_qs;

// The environment as the application left it, before the test library changed it.
char **environmentAtStart = nullptr;

QImage Pixels(const QPixmap &p)
{
    return p.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readAheadIsWhatTheWindowWouldRead_data()
    {
        QTest::addColumn<double>("ratio");
        // The denser screen first: what was read ahead for this one is not for it.
        QTest::newRow("a denser screen") << 2.0;
        QTest::newRow("this screen") << qApp->devicePixelRatio();
    }

    void readAheadIsWhatTheWindowWouldRead()
    {
        QFETCH(double, ratio);
        const QString banner = QString::fromUtf16(frmPing::kBanner);
        // The first is handed over from the read-ahead where it has it, the second is read.
        QPixmap first = toolkit::SharpPixmap(banner, ratio);
        QPixmap second = toolkit::SharpPixmap(banner, ratio);
        QVERIFY(!first.isNull());
        QCOMPARE(first.devicePixelRatio(), second.devicePixelRatio());
        QCOMPARE(Pixels(first), Pixels(second));
    }

    void aMissingPictureStaysMissing()
    {
        QVERIFY(toolkit::SharpPixmap(kMissing, qApp->devicePixelRatio()).isNull());
    }

    void aWindowBuildsAndShows()
    {
        frmPing window;
        window.Form().Show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(window.Form())));
        QCOMPARE(Widget(window.Image1)->size(), QSize(350, 50));
    }

    // A named bus is used as named, and so is a user session's bus where libdbus finds it;
    // with neither, the bus is disabled rather than started through dbus-launch.
    void sessionBusIsLeftOrDisabled_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("bus"); // what is at XDG_RUNTIME_DIR/bus
        QTest::addColumn<bool>("runtimeDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a bus named")
            << QByteArray("unix:path=/run/user/1000/bus") << QString() << true << QString();
        QTest::newRow("autolaunch asked for by name")
            << QByteArray("autolaunch:") << QString() << true << QString();
        QTest::newRow("the session's socket") << QByteArray() << u"socket"_qs << true << QString();
        QTest::newRow("an empty address, the session's socket")
            << QByteArray("") << u"socket"_qs << true << QString();
        QTest::newRow("nothing at the usual place")
            << QByteArray() << QString() << true << u"disabled:"_qs;
        QTest::newRow("a plain file at the usual place")
            << QByteArray() << u"file"_qs << true << u"disabled:"_qs;
        QTest::newRow("no runtime folder") << QByteArray() << QString() << false << u"disabled:"_qs;
    }

    void sessionBusIsLeftOrDisabled()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, bus);
        QFETCH(bool, runtimeDir);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath(u"bus"_qs));
        int listener = -1;
        if (bus == u"socket"_qs) {
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            QVERIFY(std::size_t(path.size()) < sizeof where.sun_path);
            std::memcpy(where.sun_path, path.constData(), std::size_t(path.size()));
            QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0);
        } else if (bus == u"file"_qs) {
            QFile file(dir.filePath(u"bus"_qs));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray runtime = QFile::encodeName(dir.path());
        const std::string got =
            toolkit::SessionBusOverride(address.isNull() ? nullptr : address.constData(),
                                        runtimeDir ? runtime.constData() : nullptr);
        if (listener >= 0)
            ::close(listener);
        QCOMPARE(QString::fromStdString(got), expected);
    }

    // The application made below, in an environment of neither, set it before Qt could ask.
    // The array it left stays whole after the test library has added a variable of its own: a
    // thread that was reading it then (the font configuration) reads no freed memory.
    void theApplicationDisabledTheMissingBus()
    {
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
        QVERIFY(qEnvironmentVariableIsSet("QT_QTESTLIB_RUNNING"));
        QStringList held;
        for (char **v = environmentAtStart; *v; ++v)
            held << QString::fromLocal8Bit(*v);
        QVERIFY(held.contains(u"DBUS_SESSION_BUS_ADDRESS=disabled:"_qs));
        QVERIFY(!held.contains(u"QT_QTESTLIB_RUNNING=1"_qs));
    }

    // A program that asked for the disabled bus ends as any other: the environment it left is
    // still there for the bus library's finaliser, which reads it after every static of ours is
    // gone (under the sanitizers, a read of freed memory ends it with a report).
    void theProgramEndsCleanlyAfterAskingForTheBus()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QP_APPLICATION_CHILD"_qs, u"1"_qs);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray said = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, said.constData());
        QVERIFY2(!said.contains("Sanitizer"), said.constData());
    }
};

int main(int argc, char **argv)
{
    // No session bus named and none at the runtime folder's usual place.
    QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    toolkit::Application app(argc, argv, {qp::Text(frmPing::kBanner), toolkit::FromQt(kMissing)});
    if (qEnvironmentVariableIsSet("QP_APPLICATION_CHILD")) {
        // As the notifications do: Qt's bus library is in use, and its finaliser runs at exit.
        (void)QDBusConnection::sessionBus().isConnected();
        return 0;
    }
    environmentAtStart = environ;
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
