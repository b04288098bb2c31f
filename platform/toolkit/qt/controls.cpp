#include "platform/toolkit/qt/backend.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace toolkit {
namespace {

using namespace qt;

// A label that draws its access key's underline itself. Qt's own starts and ends on whole
// window pixels, so on a denser screen it lands up to a window pixel to the left of its letter,
// which is drawn on device pixels: at scale 2 the underline of the narrow "I" sits left of it.
// Its access key also does what the dialog manager does for a label: the box it leads to gets
// its whole text selected, also when that box has the focus already and no focus arrives.
class CaptionLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    // Where the caption's access-key letter stands in the text shown, or -1 for none.
    int accessKey = -1;
    QString shown;

protected:
    bool event(QEvent *e) override
    {
        const bool shortcut = e->type() == QEvent::Shortcut;
        const bool handled = QLabel::event(e);
        if (shortcut) {
            auto *edit = qobject_cast<QLineEdit *>(buddy());
            if (edit && edit->hasFocus())
                edit->selectAll();
        }
        return handled;
    }

    void paintEvent(QPaintEvent *e) override
    {
        if (accessKey < 0 || !buddy() || accessKey >= shown.size()) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);
        // The rectangle QLabel lays a plain caption in: inside the margin, and for a framed
        // label, half an "x" in from the edges it is aligned to.
        QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        int inset = indent();
        if (inset < 0 && frameWidth())
            inset = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
        if (inset > 0) {
            if (align & Qt::AlignLeft)
                r.setLeft(r.left() + inset);
            if (align & Qt::AlignRight)
                r.setRight(r.right() - inset);
            if (align & Qt::AlignTop)
                r.setTop(r.top() + inset);
            if (align & Qt::AlignBottom)
                r.setBottom(r.bottom() - inset);
        }
        // The text exactly where QLabel draws it, without Qt's underline.
        style()->drawItemText(&painter, r, int(align) | Qt::TextForceLeftToRight, palette(),
                              isEnabled(), shown, foregroundRole());
        // The underline under the letter's own cell, to the device pixel; at the height Qt
        // gives it, clear of the letter.
        QTextLayout layout(shown, font(), this);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const QFontMetricsF metrics(font(), this);
        const qreal width = line.naturalTextWidth();
        qreal x = r.left();
        if (align & Qt::AlignRight)
            x = r.left() + r.width() - width;
        else if (align & Qt::AlignHCenter)
            x = r.left() + (r.width() - width) / 2;
        const qreal baseline = qRound(r.top() + metrics.leading() + line.ascent());
        qreal below = std::ceil(metrics.underlinePos()) + 0.5;
        if (metrics.underlinePos() <= metrics.descent())
            below = qMin(below, metrics.descent() - 0.5);
        const qreal thickness = metrics.lineWidth();
        const qreal from = x + line.cursorToX(accessKey), to = x + line.cursorToX(accessKey + 1);
        // On whole device pixels: half a pixel left to the rasteriser could fall either way,
        // and at scale 1.5 it fell into the frame below.
        const qreal ratio = painter.deviceTransform().m11(); // device pixels per window pixel
        const qreal left = qRound(from * ratio), right = qRound(to * ratio);
        const qreal top = std::floor((baseline + below - thickness / 2) * ratio);
        const qreal rows = qMax<qreal>(1, qRound(thickness * ratio));
        painter.fillRect(QRectF(left / ratio, top / ratio, (right - left) / ratio, rows / ratio),
                         palette().color(foregroundRole()));
    }
};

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
    : Control(Handle(new CaptionLabel(Widget(form.Native()))))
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

void Label::SetLabelFor(const Control &named)
{
    // A buddy is what Qt's interfaces read as "label for" and "labelled by"; the caption has
    // no access key for it to take.
    auto *label = static_cast<QLabel *>(Widget(native_));
    label->setBuddy(Widget(named.Native()));
    SetCaption(caption_);
}

void Label::SetCaption(const Text &caption)
{
    caption_ = caption;
    // Qt reads the marks only in a label linked to a control; any other shows the text as
    // it should read.
    auto *label = static_cast<CaptionLabel *>(Widget(native_));
    label->setText(ToQt(label->buddy() ? caption : ShownText()));
    label->shown = ToQt(ShownText());
    label->accessKey = -1;
    for (std::size_t i = 0, at = 0; i + 1 < caption.size(); ++i, ++at) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&') {
            label->accessKey = int(at);
            break;
        }
        ++i; // "&&" shows one "&"
    }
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

void Timer::SetInterval(int intervalMs)
{
    if (impl_->timer)
        impl_->timer->setInterval(std::max(intervalMs, 1));
}

NativeHandle Timer::Native() const
{
    return static_cast<QObject *>(impl_->timer.data());
}
} // namespace toolkit
