#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/lineview.h"
#include "platform/toolkit/msgbox.h"
#include "platform/toolkit/qt/toolkit_qt.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <fontconfig/fontconfig.h>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace toolkit {
namespace {

QColor Colour(Rgb c)
{
    return QColor(c.red, c.green, c.blue);
}

int Pixels(int twips)
{
    return qRound(twips / double(kTwipsPerPixel));
}

QRect PixelRect(Twips t)
{
    return QRect(Pixels(t.left), Pixels(t.top), Pixels(t.width), Pixels(t.height));
}

void SetColours(QWidget *w, QPalette::ColorRole textRole, Rgb text,
                std::optional<QPalette::ColorRole> backgroundRole, std::optional<Rgb> background)
{
    QPalette p = w->palette();
    p.setColor(textRole, Colour(text));
    if (backgroundRole && background)
        p.setColor(*backgroundRole, Colour(*background));
    w->setPalette(p);
}

// A plain top-level window, not a dialog: the window manager places it as it places any new
// window (a dialog would centre itself, and at large scale factors its title bar could land
// above the screen). What a dialog gives for free, the window does itself: Enter clicks the
// default button; Escape closes nothing, as before.
class FormWindow final : public QWidget
{
public:
    QPointer<QPushButton> defaultButton;

protected:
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

class LineEdit final : public QLineEdit
{
public:
    explicit LineEdit(QWidget *parent, TextBox &owner) : QLineEdit(parent), owner_(owner) {}

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        // The box's own context menu hands the focus back when it closes; a native menu never
        // takes it, so this is no arrival, and selecting all would undo the user's selection
        // before the menu's Paste or Copy acts on it.
        if (e->reason() != Qt::PopupFocusReason)
            Raise(owner_.GotFocus);
    }

private:
    TextBox &owner_;
};

// A push button that shows where the keyboard is, as native buttons do: a dotted rectangle
// inside its edge, every other pixel, while it has the focus.
class PushButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPushButton::paintEvent(e);
        if (!hasFocus())
            return;
        QPainter painter(this);
        const QColor ink = palette().color(QPalette::ButtonText);
        const QRect r = FocusMarkRect(rect());
        auto dot = [&](int x, int y) {
            if ((x + y) % 2 == 0)
                painter.fillRect(x, y, 1, 1, ink);
        };
        for (int x = r.left(); x <= r.right(); ++x) {
            dot(x, r.top());
            dot(x, r.bottom());
        }
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            dot(r.left(), y);
            dot(r.right(), y);
        }
    }
};

class Picture final : public QLabel
{
public:
    Picture(QWidget *parent, Image &owner) : QLabel(parent), owner_(owner) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { Raise(owner_.DblClick); }

private:
    Image &owner_;
};

// Tab stops as a list box keeps them: in dialog units, a quarter of the font's average
// character width each. No stops means one every 32 units; a single value is an interval.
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

} // namespace

// ---------------------------------------------------------------------------------------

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

void Raise(const Handler &handler)
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception &e) {
        MsgBox(FromQt(QStringLiteral("Run-time error: %1.").arg(QString::fromLocal8Bit(e.what()))),
               vbExclamation);
    } catch (...) {
        MsgBox(u"Run-time error.", vbExclamation);
    }
}

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void InstallQtMessageBox()
{
    InstallMessageBoxService(&qtMessageBox);
}

void Control::SetAccessibleName(const Text &name, const Text &description)
{
    Widget(native_)->setAccessibleName(ToQt(name));
    Widget(native_)->setAccessibleDescription(ToQt(description));
}

Control::~Control() = default; // the widget belongs to its form's window

// ---------------------------------------------------------------------------------------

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
        for (const QString &larger : larger_)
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
    auto *w = new FormWindow;
    impl_->window = w;
    w->setWindowTitle(ToQt(s.caption));
    // Fixed single border, a close box, no minimise or maximise button.
    w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                      Qt::MSWindowsFixedSizeDialogHint);
    w->setFixedSize(Pixels(s.clientWidth), Pixels(s.clientHeight));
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

// ---------------------------------------------------------------------------------------

Label::Label(Form &form, Twips where, const Settings &s)
    : Control(Handle(new QLabel(Widget(form.Native()))))
{
    auto *label = static_cast<QLabel *>(Widget(native_));
    label->setGeometry(PixelRect(where));
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((s.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    if (s.flatBorder) {
        label->setFrameShape(QFrame::Box);
        label->setFrameShadow(QFrame::Plain);
        label->setLineWidth(1);
    }
    SetColours(label, QPalette::WindowText, s.text, QPalette::Window, s.background);
    label->setAutoFillBackground(s.background.has_value());
    SetCaption(s.caption);
}

void Label::SetCaption(const Text &caption)
{
    caption_ = caption;
    // Qt reads the marks only in a label linked to a control; any other shows the text as
    // it should read.
    auto *label = static_cast<QLabel *>(Widget(native_));
    label->setText(ToQt(label->buddy() ? caption : ShownText()));
    Widget(native_)->setAccessibleName(
        ToQt(ShownText())); // read as shown: one "&", no access-key marks
}

bool Label::HasAccessKey() const
{
    for (std::size_t i = 0; i + 1 < caption_.size(); ++i) {
        if (caption_[i] != u'&')
            continue;
        if (caption_[i + 1] != u'&')
            return true;
        ++i; // "&&" is a plain "&"
    }
    return false;
}

Text Label::Caption() const
{
    return caption_;
}

Text Label::ShownText() const
{
    Text shown;
    for (std::size_t i = 0; i < caption_.size(); ++i) {
        if (caption_[i] == u'&' && i + 1 < caption_.size())
            ++i; // "&&" is one "&"; "&x" is an underlined x
        shown += caption_[i];
    }
    return shown;
}

TextBox::TextBox(Form &form, Twips where, const Settings &s)
    : Control(Handle(new LineEdit(Widget(form.Native()), *this)))
{
    auto *edit = static_cast<QLineEdit *>(Widget(native_));
    edit->setGeometry(PixelRect(where));
    SetColours(edit, QPalette::Text, s.textColour, QPalette::Base, s.background);
    edit->setText(ToQt(s.text));
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { Raise(Change); });
}

qp::Text TextBox::Text() const
{
    return FromQt(static_cast<QLineEdit *>(Widget(native_))->text());
}

void TextBox::SetText(const qp::Text &text)
{
    static_cast<QLineEdit *>(Widget(native_))->setText(ToQt(text));
}

void TextBox::SetSelStart(int start)
{
    auto *edit = static_cast<QLineEdit *>(Widget(native_));
    edit->setCursorPosition(qBound(0, start, int(edit->text().size())));
}

void TextBox::SetSelLength(int length)
{
    auto *edit = static_cast<QLineEdit *>(Widget(native_));
    int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    edit->setSelection(start, qBound(0, length, int(edit->text().size()) - start));
}

QRect FocusMarkRect(const QRect &button)
{
    constexpr int kInset = 3; // inside the frame, clear of the caption
    return button.adjusted(kInset, kInset, -kInset - 1, -kInset - 1);
}

CommandButton::CommandButton(Form &form, Twips where, const Text &caption)
    : Control(Handle(new PushButton(ToQt(caption), Widget(form.Native()))))
{
    auto *button = static_cast<QPushButton *>(Widget(native_));
    button->setGeometry(PixelRect(where));
    QObject::connect(button, &QPushButton::clicked, button, [this] { Raise(Click); });
}

Text CommandButton::Caption() const
{
    return FromQt(static_cast<QPushButton *>(Widget(native_))->text());
}

void CommandButton::SetCaption(const Text &caption)
{
    static_cast<QPushButton *>(Widget(native_))->setText(ToQt(caption));
}

// ---------------------------------------------------------------------------------------

class ListBox::Procedure final : public win32::WindowProcedure
{
public:
    explicit Procedure(LineView *list) : list_(list) {}

    win32::LRESULT HandleMessage(win32::UINT message, win32::WPARAM wParam,
                                 win32::LPARAM lParam) override
    {
        if (!list_)
            return 0;
        switch (message) {
        case win32::LB_SETTABSTOPS: {
            std::vector<int> stops;
            const auto *given = reinterpret_cast<const std::int32_t *>(lParam);
            if (wParam > 0 && !given)
                return 0;
            for (win32::WPARAM i = 0; i < wParam; ++i) {
                if (!stops.empty() && given[i] < stops.back())
                    return 0; // backward stops are refused, the old ones kept
                stops.push_back(given[i]);
            }
            list_->SetTabStops(std::move(stops));
            return 1;
        }
        case win32::WM_VSCROLL:
            if (wParam == win32::SB_BOTTOM)
                list_->ScrollToBottom();
            return 0;
        default: return 0;
        }
    }

private:
    QPointer<LineView> list_;
};

ListBox::ListBox(Form &form, Twips where, const Settings &s)
    : Control(Handle(new LineView(Widget(form.Native()))))
{
    auto *list = static_cast<LineView *>(Widget(native_));
    list->setGeometry(PixelRect(where));
    SetColours(list, QPalette::Text, s.textColour, QPalette::Base, s.background);
    list->setVisible(s.visible);
    procedure_ = std::make_unique<Procedure>(list);
    hWnd_ = win32::RegisterWindow(procedure_.get());
}

ListBox::~ListBox()
{
    win32::UnregisterWindow(hWnd_);
}

void ListBox::AddItem(const Text &item, std::int64_t sentAt)
{
    auto *list = static_cast<LineView *>(Widget(native_));
    if (sentAt < 0)
        sentAt = QDateTime::currentMSecsSinceEpoch();
    // The count is 16 bits; a list that is full lets its oldest line go, so that a session of
    // many hours still shows its newest replies.
    list->Append(ToQt(item), list->Count() >= kMaxItems, sentAt);
}

std::int64_t ListBox::ItemTime(int index) const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    return index >= 0 && index < list->Count() ? list->When(index) : -1;
}

void ListBox::SetCopyFooter(std::function<std::vector<Text>()> footer)
{
    static_cast<LineView *>(Widget(native_))->footer = [footer = std::move(footer)] {
        QStringList lines;
        for (const Text &line : footer())
            lines << ToQt(line);
        return lines;
    };
}

Text ListBox::CopyText(bool all, bool withTimes) const
{
    return FromQt(static_cast<LineView *>(Widget(native_))->CopyText(all, withTimes));
}

void ListBox::Clear()
{
    static_cast<LineView *>(Widget(native_))->Clear();
}

std::int16_t ListBox::ListCount() const
{
    int n = static_cast<LineView *>(Widget(native_))->Count();
    if (n > kMaxItems)
        throw std::overflow_error("overflow");
    return std::int16_t(n);
}

void ListBox::SetVisible(bool visible)
{
    Widget(native_)->setVisible(visible);
}

float ListBox::Width() const
{
    return float(Widget(native_)->width() * kTwipsPerPixel);
}

void ListBox::Refresh()
{
    static_cast<LineView *>(Widget(native_))->viewport()->repaint();
}

Text ListBox::Item(int index) const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    return index >= 0 && index < list->Count() ? FromQt(list->Line(index)) : Text();
}

std::vector<int> ListBox::PieceOffsets(int index) const
{
    auto *list = static_cast<LineView *>(Widget(native_));
    return list->Offsets(index >= 0 && index < list->Count() ? list->Line(index) : QString());
}

Image::Image(Form &form, Twips where, const Text &resource)
    : Control(Handle(new Picture(Widget(form.Native()), *this)))
{
    auto *picture = static_cast<QLabel *>(Widget(native_));
    picture->setGeometry(PixelRect(where));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setScaledContents(false);
    picture->setFocusPolicy(Qt::NoFocus);
    picture->setPixmap(SharpPixmap(ToQt(resource), qApp->devicePixelRatio()));
}

namespace {

// The image drawn for a picture: the double-size drawing on a dense screen, when there is one.
QImage SharpImage(const QString &resource, double devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        qsizetype dot = resource.lastIndexOf(u'.');
        QString doubled =
            dot < 0 ? resource + u"@2x"_qs : resource.left(dot) + u"@2x"_qs + resource.mid(dot);
        QImage sharp(doubled);
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QImage(resource);
}

// Pictures that the application reads on a second core while the first builds the window.
struct ReadAhead {
    std::mutex lock;
    std::map<std::pair<QString, double>, std::shared_future<QImage>> pictures;
};

ReadAhead &Ahead()
{
    static ReadAhead ahead;
    return ahead;
}

} // namespace

QPixmap SharpPixmap(const QString &resource, double devicePixelRatio)
{
    std::shared_future<QImage> ahead;
    {
        std::lock_guard<std::mutex> hold(Ahead().lock);
        auto found = Ahead().pictures.find({resource, devicePixelRatio});
        if (found != Ahead().pictures.end()) {
            ahead = found->second;
            Ahead().pictures.erase(found);
        }
    }
    QImage image = ahead.valid() ? ahead.get() : QImage();
    if (image.isNull())
        image = SharpImage(resource, devicePixelRatio);
    return QPixmap::fromImage(std::move(image));
}

// ---------------------------------------------------------------------------------------

struct Timer::Impl {
    QPointer<QTimer> timer;
};

Timer::Timer(Form &form, int intervalMs) : impl_(std::make_unique<Impl>())
{
    auto *t = new QTimer(Widget(form.Native()));
    t->setTimerType(Qt::PreciseTimer);
    t->setInterval(intervalMs);
    // The flag is shared with the connection, so it outlives a timer deleted by its own tick.
    auto ticking = std::make_shared<bool>(false);
    QObject::connect(t, &QTimer::timeout, t, [this, ticking] {
        if (*ticking)
            return;
        *ticking = true;
        auto done = qScopeGuard([ticking] { *ticking = false; });
        Raise(Tick);
    });
    impl_->timer = t;
}

Timer::~Timer() = default;

void Timer::SetEnabled(bool enabled)
{
    if (!impl_->timer || enabled == impl_->timer->isActive())
        return; // enabling a running timer does not restart its interval
    if (enabled)
        impl_->timer->start();
    else
        impl_->timer->stop();
}

bool Timer::Enabled() const
{
    return impl_->timer && impl_->timer->isActive();
}

int Timer::Interval() const
{
    return impl_->timer ? impl_->timer->interval() : 0;
}

NativeHandle Timer::Native() const
{
    return static_cast<QObject *>(impl_->timer.data());
}

// ---------------------------------------------------------------------------------------

struct Application::Impl {
    // Set once the application is up: the screen's device pixel ratio, or 0 to read nothing.
    std::promise<double> up;
    std::vector<std::pair<QString, std::promise<QImage>>> pictures;
    // Work that the window does not need at once: the font configuration, which takes a few
    // milliseconds to read, from the start; the pictures once the screen is known.
    std::thread early;
    std::optional<QApplication> app;

    Impl(int &argc, char **argv, const std::vector<Text> &names)
    {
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
        try {
            app.emplace(argc, argv);
        } catch (...) {
            up.set_value(0);
            early.join();
            throw;
        }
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
