#include "platform/toolkit/qt/backend.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

namespace toolkit {
namespace {

using namespace qt;

// A plain top-level window, not a dialog: the window manager places it as it places any new
// window (a dialog would centre itself, and at large scale factors its title bar could land
// above the screen). What a dialog gives for free, the window does itself: Enter clicks the
// default button; Escape closes nothing, as before.
class FormWindow final : public QWidget
{
public:
    using QWidget::QWidget;
    QPointer<QPushButton> defaultButton;
    std::function<void()> closing;
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (resized)
            resized();
    }
    void closeEvent(QCloseEvent *e) override
    {
        if (closing)
            closing();
        QWidget::closeEvent(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const auto modifiers = e->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier && defaultButton && defaultButton->isVisible()) {
            if (defaultButton->isEnabled())
                defaultButton->click();
            return;
        }
        QWidget::keyPressEvent(e);
    }
};

// A screen reader announces the form as what it is, a window (a frame), not a dialog nor a
// mere client area.
QAccessibleInterface *FormAccessible(const QString &, QObject *object)
{
    if (auto *form = dynamic_cast<FormWindow *>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}
} // namespace

void Control::SetAccessibleName(const Text &name, const Text &description)
{
    Widget(native_)->setAccessibleName(ToQt(name));
    Widget(native_)->setAccessibleDescription(ToQt(description));
}

void Control::Move(Twips where)
{
    Widget(native_)->setGeometry(PixelRect(where));
}

void Control::SetToolTip(const Text &tip)
{
    Widget(native_)->setToolTip(ToQt(tip));
}

void Control::SetPointer(Pointer pointer)
{
    if (pointer == Pointer::PointingHand)
        Widget(native_)->setCursor(Qt::PointingHandCursor);
    else
        Widget(native_)->unsetCursor();
}

Control::~Control() = default; // the widget belongs to its form's window

struct Form::Impl {
    QPointer<FormWindow> window;
    std::vector<Control *> tabOrder;
    QString icon;
    std::vector<QString> largerIcons;
};

namespace {

// Reading the icon's images and handing them to the window system takes longer than drawing
// the whole window; the icon follows the first frame instead of holding it up.
class IconAfterFirstFrame final : public QObject
{
public:
    IconAfterFirstFrame(QWidget *window, QString icon, std::vector<QString> larger)
        : QObject(window), window_(window), icon_(std::move(icon)), larger_(std::move(larger))
    {
        window->installEventFilter(this);
        // A window that is never drawn (started minimised) gets its icon all the same.
        QTimer::singleShot(250, this, [this] { Apply(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            QMetaObject::invokeMethod(
                this, [this] { Apply(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void Apply()
    {
        if (applied_)
            return;
        applied_ = true;
        window_->removeEventFilter(this);
        QIcon icon(icon_);
        // A drawing the icon file has already (the .ico carries Explorer's 48 and 256 too) is
        // not added twice.
        for (const QString &larger : larger_)
            if (!icon.availableSizes().contains(QImageReader(larger).size()))
                icon.addFile(larger);
        window_->setWindowIcon(icon);
        deleteLater();
    }

    QWidget *window_;
    QString icon_;
    std::vector<QString> larger_;
    bool applied_ = false;
};

} // namespace

Form::Form(const Settings &s) : impl_(std::make_unique<Impl>())
{
    static const bool announced = [] {
        QAccessible::installFactory(FormAccessible);
        return true;
    }();
    Q_UNUSED(announced);
    InstallAccessibility();
    // An owned form is a window of its own kept above its owner, which takes it along.
    auto *w = s.owner ? new FormWindow(Widget(s.owner->Native())) : new FormWindow;
    impl_->window = w;

    w->setWindowTitle(ToQt(s.caption));
    // Fixed single border, a close box, no minimise or maximise button; a resizable form has
    // the sizing border instead, and a maximise button.
    if (s.resizable) {
        w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint);
        w->setMinimumSize(Pixels(s.leastWidth), Pixels(s.leastHeight));
        w->resize(Pixels(s.clientWidth), Pixels(s.clientHeight));
    } else {
        w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
        w->setFixedSize(Pixels(s.clientWidth), Pixels(s.clientHeight));
    }
    w->closing = [this] { Raise(Closing); };
    w->resized = [this] { Raise(Resized); };
    // Set on the form, the font reaches every control and outranks what a platform theme
    // sets for the application or for a kind of widget: a theme's large font would cut the
    // captions that the twips were laid out for. Colours the form does not set still follow
    // the desktop.
    w->setFont(ProgramFont());
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Colour(s.background));
    w->setPalette(p);
    w->setAutoFillBackground(true);
    impl_->icon = ToQt(s.icon);
    for (const Text &larger : s.largerIcons)
        impl_->largerIcons.push_back(ToQt(larger));
}

Form::~Form()
{
    delete impl_->window.data();
}

NativeHandle Form::Native() const
{
    return Handle(impl_->window);
}

void Form::SetTabOrder(const std::vector<Control *> &order)
{
    impl_->tabOrder = order;
    QWidget *previous = nullptr;
    for (Control *c : order) {
        if (Widget(c->Native())->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, Widget(c->Native()));
        previous = Widget(c->Native());
    }
    // A label's access key moves the focus on to the next control that can take it. Only a
    // label with an access key gets that link: screen readers take it for "labelled by".
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto *label = qobject_cast<QLabel *>(Widget(order[i]->Native()));
        auto *owner = dynamic_cast<Label *>(order[i]);
        if (!label || !owner)
            continue;
        for (std::size_t k = 1; k < order.size() && owner->HasAccessKey(); ++k) {
            QWidget *next = Widget(order[(i + k) % order.size()]->Native());
            if (next->focusPolicy() != Qt::NoFocus) {
                label->setBuddy(next);
                owner->SetCaption(owner->Caption()); // now drawn with its access key
                break;
            }
        }
        // A screen reader names the control right after a label by that label.
        if (i + 1 < order.size() && !dynamic_cast<Label *>(order[i + 1])) {
            QWidget *named = Widget(order[i + 1]->Native());
            if (named->accessibleName().isEmpty()) {
                QString name = ToQt(static_cast<Label *>(order[i])->ShownText()).trimmed();
                if (name.endsWith(u':'))
                    name = name.chopped(1).trimmed();
                named->setAccessibleName(name);
            }
        }
    }
}

void Form::SetDefaultButton(CommandButton &button)
{
    auto *push = static_cast<QPushButton *>(Widget(button.Native()));
    push->setDefault(true);
    impl_->window->defaultButton = push;
}

void Form::Show()
{
    Raise(Load);
    if (!impl_->icon.isEmpty()) {
        new IconAfterFirstFrame(impl_->window, std::exchange(impl_->icon, QString()),
                                std::exchange(impl_->largerIcons, {}));
    }
    impl_->window->show();
    for (Control *c : impl_->tabOrder) {
        QWidget *w = Widget(c->Native());
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(impl_->window)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    impl_->window->activateWindow();
}
} // namespace toolkit

namespace toolkit {

int QtKey(Key key)
{
    static constexpr Qt::Key kKeys[] = {
        Qt::Key_Escape, Qt::Key_F1,   Qt::Key_F2,    Qt::Key_F3,   Qt::Key_F4,  Qt::Key_F5,
        Qt::Key_F6,     Qt::Key_F7,   Qt::Key_F8,    Qt::Key_F9,   Qt::Key_F10, Qt::Key_F11,
        Qt::Key_F12,    Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
    if (key == Key::CtrlS)
        return (Qt::CTRL | Qt::Key_S).toCombined();
    if (key == Key::CtrlShiftS)
        return (Qt::CTRL | Qt::SHIFT | Qt::Key_S).toCombined();
    if (key == Key::CtrlShiftP)
        return (Qt::CTRL | Qt::SHIFT | Qt::Key_P).toCombined();
    static constexpr Qt::Key kChartKeys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Plus,
                                             Qt::Key_Minus};
    if (key >= Key::PageUp)
        return kChartKeys[int(key) - int(Key::PageUp)];
    return kKeys[int(key)];
}

void Form::AddShortcut(Key key, Handler pressed)
{
    auto *shortcut = new QShortcut(QKeySequence(QtKey(key)), impl_->window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shortcut,
                     [pressed = std::move(pressed)] { Raise(pressed); });
}

void Form::SetCaption(const Text &caption)
{
    impl_->window->setWindowTitle(ToQt(caption));
}

Text Form::Caption() const
{
    return FromQt(impl_->window->windowTitle());
}

bool Form::IsShown() const
{
    return impl_->window->isVisible();
}

void Form::BringToFront()
{
    QWidget *w = impl_->window;
    if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
}

void Form::Close()
{
    impl_->window->close();
}

Form::Place Form::Placement() const
{
    const QWidget *w = impl_->window;
    const QRect frame = w->frameGeometry();
    return {frame.x(), frame.y(), w->width(), w->height()};
}

void Form::Resize(int width, int height)
{
    QWidget *w = impl_->window;
    w->resize(std::max(width, w->minimumWidth()), std::max(height, w->minimumHeight()));
}

Form::Place Form::Frame() const
{
    const QRect frame = impl_->window->frameGeometry();
    return {frame.x(), frame.y(), frame.width(), frame.height()};
}

Form::Place Form::WorkArea() const
{
    const QScreen *screen = impl_->window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {0, 0, 0, 0};
    const QRect area = screen->availableGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

void Form::MoveTo(int left, int top)
{
    // A corner that no screen shows (one since unplugged) would put the window out of reach.
    if (!QGuiApplication::screenAt(QPoint(left, top)))
        return;
    impl_->window->move(left, top);
}

} // namespace toolkit
