// The program's window among the fakes, for the test that reads it over the accessibility bus
// from another process. The application is the program's own (its style, font and interfaces);
// it is driven over standard input, a command a line, and each command is answered with one
// line on standard output once it is done:
//   start           the Ping button's click: a session towards 10.1.2.3
//   tick STATUS MS  one tick, answered with that status and time
//   key KEYS        keys as QKeySequence reads them ("Down", "Shift+F10", "Ctrl+A"), typed where
//                   the focus is, or into the open menu; a key that opens a menu is answered
//                   once the menu is shown
//   shell           the shell calls made so far, joined by " | "
//   details         the Details window opened (F2)
// It prints "ready" once the window is shown and active, and ends half a second after its
// input does.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QKeySequence>
#include <QSocketNotifier>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class Driven final : public fakes::WindowFixture
{
public:
    Driven()
    {
        SetUpWindow();
        Shown();
    }
    ~Driven() { TearDownWindow(); }
    Driven(const Driven &) = delete;
    Driven &operator=(const Driven &) = delete;

    void Run(const QString &line)
    {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == u"start") {
            window->Command1_Click();
        } else if (verb == u"tick" && words.size() == 3) {
            Tick(fakes::Reply(words[1].toInt(), words[2].toInt()));
        } else if (verb == u"key" && words.size() >= 2) {
            const QKeySequence keys(line.section(u' ', 1), QKeySequence::PortableText);
            // After this command's turn, so that a menu the keys open runs its own loop with
            // this one's answer still to come, and answers from inside it.
            QTimer::singleShot(0, qApp, [keys] {
                for (int i = 0; i < keys.count(); ++i) {
                    QWidget *to = QApplication::activePopupWidget();
                    if (!to)
                        to = QApplication::focusWidget();
                    if (to)
                        QTest::keyClick(to, keys[i].key(), keys[i].keyboardModifiers());
                }
            });
            QTimer::singleShot(0, qApp, [] { Answer("ok"); });
            return;
        } else if (verb == u"details") {
            window->ShowDetails();
        } else if (verb == u"shell") {
            std::string calls;
            for (const std::string &call : fakes::CallLog())
                if (call.rfind("ShellExecuteA", 0) == 0)
                    calls += (calls.empty() ? "" : " | ") + call;
            Answer(calls);
            return;
        } else {
            Answer("unknown command: " + line.toStdString());
            return;
        }
        Answer("ok");
    }

    static void Answer(const std::string &text)
    {
        std::fputs((text + '\n').c_str(), stdout);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv);
    Driven driven;
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [&] {
        char buffer[512];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            // The accessibility bridge holds a copy of each key event until the bus answers
            // for it or its call times out (a tenth of a second); quitting first leaks them.
            QTimer::singleShot(500, qApp, &QApplication::quit);
            return;
        }
        pending.append(buffer, std::size_t(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            driven.Run(line);
        }
    });
    Driven::Answer("ready");
    return QApplication::exec();
}
