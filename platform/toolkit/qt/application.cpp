#include "platform/toolkit/qt/backend.h"
#include "platform/toolkit/qt/caret.h"
#include "platform/toolkit/waitcursor.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <forward_list>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace toolkit {
namespace {

using namespace qt;

class MessageBoxOnQt final : public MessageBoxService
{
public:
    void Show(const qp::Text &prompt, int style, const qp::Text &title) override
    {
        // No parent: the box keeps the application's own colours, not the form's navy.
        QMessageBox box(style == vbExclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                        ToQt(title), ToQt(prompt), QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
};

MessageBoxOnQt qtMessageBox;

// While the application is made: Qt gives up on a platform plugin it cannot start with an
// abort, after warnings of its own. Its platform's warnings are held back, and given on once
// it is up; in their place the user gets one line and the status of a program that cannot start.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
QtMessageHandler outerHandler = nullptr;
std::vector<HeldMessage> held;

void WatchPlatformStart(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // The first thing the platform said is the reason; Qt's own last words advise a
        // reinstall, which is seldom it.
        QString why = held.empty() ? text.section(u'\n', 0, 0) : held.front().text;
        std::fprintf(stderr, "quintarel-ping: cannot open the display: %s\n",
                     why.simplified().toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(1); // not abort: no core, and no exit handlers of a half-made application
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        held.push_back({type, context.category, text});
        return;
    }
    outerHandler(type, context, text);
}

void GiveOnHeld()
{
    for (const HeldMessage &m : held) {
        QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        outerHandler(m.type, context, m.text);
    }
    held.clear();
}

// Sets a variable in an environment array of the program's own, never freed. After setenv the
// array would be one that the C library reallocates, and frees, when a variable is added later
// (Qt's test library adds one), perhaps while the font configuration, read ahead on its own
// thread, is reading it. The arrays live as long as the process: the finalisers of the
// libraries (Qt's bus library among them) read the environment after every static of ours is
// destroyed.
void SetInEnvironment(const std::string &name, const std::string &value)
{
    struct Array {
        std::string entry;
        std::vector<char *> variables;
    };
    // Every one handed out stays, never destroyed.
    static auto &arrays = *new std::forward_list<Array>;
    Array &next = arrays.emplace_front();
    next.entry = name + "=" + value;
    for (char **v = environ; v && *v; ++v)
        if (std::strncmp(*v, next.entry.c_str(), name.size() + 1) != 0)
            next.variables.push_back(*v);
    next.variables.push_back(next.entry.data());
    next.variables.push_back(nullptr);
    environ = next.variables.data();
}

} // namespace

QFont ProgramFont()
{
    // The window is laid out in twips for the classic 8-point sans-serif dialog font; a
    // metric-compatible face keeps every caption inside its control. Every attribute is set,
    // so that none comes from a desktop theme's fonts.
    QFont font(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                           QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")},
               8);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

extern const bool kTellsInABox = false;

bool TellBeforeStart(const std::string &output, const std::string &error)
{
    std::fputs(output.c_str(), stdout);
    std::fputs(error.c_str(), stderr);
    // A help that could not be written (a full disk, a closed pipe) was not told.
    return std::fflush(stdout) == 0;
}

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void pointer::ShowWait(bool shown)
{
    if (!qApp)
        return;
    // Over every window of the program at once; Qt hands the change to the display at once, so
    // it shows while the thread is held.
    if (shown)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void InstallQtMessageBox()
{
    InstallMessageBoxService(&qtMessageBox);
}

struct Application::Impl {
    // Set once the application is up: the screen's device pixel ratio, or 0 to read nothing.
    std::promise<double> up;
    std::vector<std::pair<QString, std::promise<QImage>>> pictures;
    // Work that the window does not need at once: the font configuration, which takes a few
    // milliseconds to read, from the start; the pictures once the screen is known.
    std::thread early;
    std::optional<QApplication> app;
    std::optional<CaretRest> caret;

    Impl(int &argc, char **argv, const std::vector<Text> &names)
    {
        // Before the first thread, so no other reads the environment while it changes.
        const std::string bus = SessionBusOverride(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   std::getenv("XDG_RUNTIME_DIR"));
        if (!bus.empty())
            SetInEnvironment("DBUS_SESSION_BUS_ADDRESS", bus);
        for (const Text &name : names)
            pictures.emplace_back(ToQt(name), std::promise<QImage>());
        std::future<double> ratio = up.get_future();
        early = std::thread([this, ratio = std::move(ratio)]() mutable {
            FcInit();
            const double dpr = ratio.get();
            for (auto &[name, picture] : pictures) {
                QImage image;
                if (dpr > 0) {
                    try {
                        image = SharpImage(name, dpr);
                    } catch (...) { // the window reads it itself
                    }
                }
                picture.set_value(std::move(image));
            }
        });
        outerHandler = qInstallMessageHandler(WatchPlatformStart);
        // A display that hangs up before Qt has written its greeting would end the program by
        // SIGPIPE; ignored while connecting, Qt sees the error and gives up as above. Only
        // meanwhile: the programs the window starts later must not inherit it ignored.
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &before);
        try {
            app.emplace(argc, argv);
        } catch (...) {
            ::sigaction(SIGPIPE, &before, nullptr);
            qInstallMessageHandler(outerHandler);
            GiveOnHeld();
            up.set_value(0);
            early.join();
            throw;
        }
        ::sigaction(SIGPIPE, &before, nullptr);
        qInstallMessageHandler(outerHandler);
        GiveOnHeld();
        InstallAccessibility();
        caret.emplace();
        // Qt's painter spreads a large fill (the list's scroll bar) over the global pool's
        // threads. A pool thread idle for 30 s ends and the next fill starts new ones, so a
        // window that paints now and then makes threads all its life: made once, they stay.
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
        const double dpr = app->devicePixelRatio();
        {
            std::lock_guard<std::mutex> hold(Ahead().lock);
            for (auto &[name, picture] : pictures)
                Ahead().pictures[{name, dpr}] = picture.get_future().share();
        }
        up.set_value(dpr);
    }

    ~Impl()
    {
        early.join();
        std::lock_guard<std::mutex> hold(Ahead().lock);
        Ahead().pictures.clear();
    }
};

Application::Application(int &argc, char **argv, const std::vector<Text> &pictures)
    : impl_(std::make_unique<Impl>(argc, argv, pictures))
{
    QApplication::setApplicationName(QStringLiteral("quintarel-ping"));
    // The window's own colours need a style that honours palettes on every desktop.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setFont(ProgramFont()); // for the message boxes, which have no form
    InstallQtMessageBox();
}

Application::~Application()
{
    InstallMessageBoxService(nullptr);
}

int Application::Run(Form &form)
{
    form.Show();
    return QApplication::exec();
}

} // namespace toolkit
