#include "platform/toolkit/qt/backend.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <memory>

namespace toolkit {
namespace {

using namespace qt;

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

} // namespace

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
    // Read as shown: one "&", no access-key marks. Qt tells a screen reader of every name set,
    // the same or not; the window sets its labels on every tick.
    const QString name = ToQt(ShownText());
    if (label->accessibleName() != name)
        label->setAccessibleName(name);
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

void Image::SetAccessibleAction(const Text &name)
{
    static_cast<Picture *>(Widget(native_))->action = ToQt(name);
}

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
} // namespace toolkit
