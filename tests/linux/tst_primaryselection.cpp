// Selected lines of the list reach the X11 primary selection, where a middle click pastes
// them. The offscreen platform has no primary selection, so this test brings up a private X
// server (Xvfb) and runs on the X11 platform.
#include "platform/toolkit/qt/lineview.h"
#include "tests/support/child_linux.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using toolkit::LineView;

namespace {

// An X server of this test's own, on a display number it picks itself; gone with the object.
class PrivateX
{
public:
    PrivateX()
    {
        const std::optional<std::string> number = child::StartXvfb(x_, "640x480x24", why_);
        if (!number)
            return;
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus for the X11 platform to look for: libdbus keeps what a failed
        // look-up allocates, which the leak checker would count against this test.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    PrivateX(const PrivateX &) = delete;
    PrivateX &operator=(const PrivateX &) = delete;

    // Empty when the server runs; otherwise why not.
    const std::string &Why() const { return why_; }

private:
    // Ended with the object, at once: SIGTERM, as an X server takes no input.
    child::Child x_{child::Ending{std::chrono::milliseconds(0), std::chrono::seconds(5)}};
    std::string why_;
};

const PrivateX *server = nullptr;

QString LineText(int i)
{
    return QStringLiteral("Reply from 127.0.0.1\t%1 ms\t[ ip success ]").arg(i);
}

} // namespace

class tst_PrimarySelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!server->Why().empty())
            QP_SKIP_OR_FAIL(QString::fromStdString(server->Why()));
        if (!QApplication::clipboard()->supportsSelection())
            QP_SKIP_OR_FAIL(QGuiApplication::platformName() + " has no primary selection");
    }

    void selectedLinesArePasted_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("one line") << 3 << 3;
        QTest::newRow("three lines, selected upwards") << 6 << 4;
        QTest::newRow("every line") << 0 << 9;
    }

    void selectedLinesArePasted()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
        QWidget top;
        top.resize(420, 240);
        auto *view = new LineView(&top);
        view->setGeometry(10, 10, 400, 200);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        for (int i = 0; i < 10; ++i)
            view->Append(LineText(i));
        QCoreApplication::processEvents();
        QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("before"));

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->LineRect(from).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          view->LineRect(to).center());
        QStringList lines;
        for (int i = std::min(from, to); i <= std::max(from, to); ++i)
            lines << LineText(i);
        const QString expected = lines.join(u'\n');
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), expected);
        QVERIFY(clipboard->ownsSelection());
        // The ordinary clipboard is left alone: only Copy puts lines there.
        QVERIFY(clipboard->text(QClipboard::Clipboard) != expected);
    }
};

int main(int argc, char **argv)
{
    PrivateX x;
    server = &x;
    QApplication app(argc, argv);
    tst_PrimarySelection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_primaryselection.moc"
