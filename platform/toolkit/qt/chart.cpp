// The drop-down list and the chart over Qt: a QComboBox, and a widget that paints a Drawing
// with QPainter (Qt's backing store already draws off screen and shows the frame whole).
#include "platform/toolkit/qt/backend.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStaticText>
#include <QWheelEvent>
#include <algorithm>
#include <utility>
#include <vector>

namespace toolkit {

using namespace qt;

ComboBox::ComboBox(Form &form, Twips where, const std::vector<Text> &items)
    : Control(Handle(new QComboBox(Widget(form.Native()))))
{
    auto *box = static_cast<QComboBox *>(Widget(native_));
    box->setGeometry(PixelRect(where));
    for (const Text &item : items)
        box->addItem(ToQt(item));
    // Only the user's choice: a change made by the program raises nothing.
    QObject::connect(box, &QComboBox::activated, box, [this] { Raise(Click); });
}

int ComboBox::ListIndex() const
{
    return static_cast<QComboBox *>(Widget(native_))->currentIndex();
}

void ComboBox::SetListIndex(int index)
{
    static_cast<QComboBox *>(Widget(native_))->setCurrentIndex(index);
}

namespace {

class ChartWidget final : public QWidget
{
public:
    ChartWidget(QWidget *parent, Chart &owner) : QWidget(parent), owner_(&owner)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }
    void Forget() { owner_ = nullptr; }
    Drawing drawing;

private:
    struct Shaped {
        QStaticText glyphs; // laid out at its first drawing, then kept
        int width;
    };

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Paint(painter, drawing, size(), devicePixelRatioF() == 1.0 ? &boxes_ : nullptr, shaped_);
    }

public:
    // The widget's own painting, into an image of the widget's font and scale.
    QImage Render(const Drawing &d, QSize at)
    {
        const qreal ratio = devicePixelRatioF();
        QImage image((QSizeF(at) * ratio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QImage boxes;
        QHash<QString, Shaped> shaped;
        QPainter painter(&image);
        painter.setFont(font());
        Paint(painter, d, at, ratio == 1.0 ? &boxes : nullptr, shaped);
        return image;
    }

protected:
    // `boxes`: at one device pixel a pixel, the image the background and the boxes are written
    // into; `shaped`: the captions of the last paint with this painter's kind, kept by text.
    void Paint(QPainter &painter, const Drawing &d, QSize at, QImage *boxes,
               QHash<QString, Shaped> &shaped)
    {
        // The background and the boxes: at one device pixel a pixel, written into an image of
        // the chart's own and copied in one call, as a painter's call costs more than a box's
        // pixels and each of the many one-pixel-wide spans is a call a row; at any other ratio,
        // by the painter.
        if (boxes) {
            FillBoxes(*boxes, d, at);
            painter.drawImage(0, 0, *boxes);
        } else {
            painter.fillRect(QRect(QPoint(0, 0), at), Colour(d.background));
            painter.setPen(Qt::NoPen);
            for (const Drawing::Box &b : d.boxes)
                painter.fillRect(QRect(b.left, b.top, b.width, b.height), Colour(b.colour));
        }
        // Runs of one colour in one call each, in the drawing's order.
        for (std::size_t i = 0; i < d.lines.size();) {
            const Rgb colour = d.lines[i].colour;
            lines_.clear();
            for (; i < d.lines.size() && d.lines[i].colour == colour; ++i) {
                const Drawing::Line &l = d.lines[i];
                lines_.push_back(QLine(l.x1, l.y1, l.x2, l.y2));
            }
            painter.setPen(QPen(Colour(colour), 0));
            painter.drawLines(lines_.data(), int(lines_.size()));
        }
        // The captions seldom change from paint to paint: each is shaped once and kept, its
        // width and its glyphs, while the font and the scale stay as they were. Only this
        // paint's captions are kept, so that the axis' passing times do not pile up.
        const qreal scale = painter.deviceTransform().m11();
        if (&shaped == &shaped_ && (scale != shapedScale_ || font() != shapedFont_)) {
            shaped_.clear();
            shapedScale_ = scale;
            shapedFont_ = font();
        }
        const QFontMetrics metrics = fontMetrics();
        QHash<QString, Shaped> kept;
        kept.reserve(qsizetype(d.captions.size()));
        for (const Drawing::Caption &c : d.captions) {
            const QString text = ToQt(c.text);
            auto found = kept.find(text);
            if (found == kept.end()) {
                const auto earlier = shaped.constFind(text);
                found =
                    kept.insert(text, earlier != shaped.cend() ? *earlier : Shape(text, metrics));
            }
            const int width = found->width;
            const int left = c.align == Drawing::Align::Left     ? c.x
                             : c.align == Drawing::Align::Centre ? c.x - width / 2
                                                                 : c.x - width;
            painter.setPen(Colour(c.colour));
            painter.drawStaticText(QPoint(left, c.y), found->glyphs);
        }
        shaped.swap(kept);
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (!owner_ || owner_->MenuItems().empty())
            return;
        QMenu menu(this);
        for (const ListBox::MenuItem &item : owner_->MenuItems()) {
            // The handler is copied: it may close the window while it runs.
            QAction *action = menu.addAction(ToQt(item.caption), &menu,
                                             [chosen = item.chosen] { Raise(chosen); });
            // Shown beside the item; the form's own shortcut does the work.
            if (item.key) {
                action->setShortcut(QKeySequence(QtKey(*item.key)));
                action->setShortcutContext(Qt::WidgetShortcut);
                action->setShortcutVisibleInContextMenu(true);
            }
        }
        const QPoint at =
            e->reason() == QContextMenuEvent::Mouse ? e->globalPos() : mapToGlobal(QPoint(8, 8));
        menu.exec(at);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        const QPoint at = e->position().toPoint();
        if (dragging_ && (e->buttons() & Qt::LeftButton))
            Drag(Chart::Drag::Move, at.x(), dragHeld_);
        Moved(at.x(), at.y());
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        QWidget::mousePressEvent(e); // the focus, as a click gives it
        if (e->button() != Qt::LeftButton)
            return;
        dragging_ = true;
        dragHeld_ = Held(e->modifiers());
        Drag(Chart::Drag::Press, e->position().toPoint().x(), dragHeld_);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !dragging_)
            return;
        dragging_ = false;
        Drag(Chart::Drag::Release, e->position().toPoint().x(), dragHeld_);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        if (!(e->modifiers() & Qt::ControlModifier)) {
            e->ignore();
            return;
        }
        // Whole notches (120 eighths of a degree), the rest kept for the next turn.
        wheelRest_ += e->angleDelta().y();
        const int notches = wheelRest_ / 120;
        wheelRest_ -= notches * 120;
        if (notches && owner_ && owner_->WheelZoomed) {
            const int x = e->position().toPoint().x();
            Raise([&] { owner_->WheelZoomed(notches, x); });
        }
        e->accept();
    }
    void leaveEvent(QEvent *) override { Moved(-1, -1); }
    void keyPressEvent(QKeyEvent *e) override
    {
        // "=" is where "+" is without Shift on most keyboards.
        const int pressed = e->key() == Qt::Key_Equal ? Qt::Key_Plus : e->key();
        const Qt::KeyboardModifiers others =
            e->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier | Qt::ShiftModifier);
        for (Key key : {Key::Left, Key::Right, Key::Home, Key::End, Key::PageUp, Key::PageDown,
                        Key::Plus, Key::Minus})
            if (pressed == QtKey(key) && !others) {
                Modifiers held = Held(e->modifiers());
                if (key == Key::Plus || key == Key::Minus)
                    held.shift = false; // "+" often needs it
                if (owner_ && owner_->KeyPressed)
                    Raise([&] { owner_->KeyPressed(key, held); });
                return;
            }
        // Shift+F10 opens the menu as the Menu key does, as the system's own controls have it.
        if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
            QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(8, 8),
                                   mapToGlobal(QPoint(8, 8)));
            contextMenuEvent(&open);
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QWidget::focusInEvent(e);
        Focused(true);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        Focused(false);
    }

public:
    int shapings = 0; // captions shaped since the widget was made

private:
    Shaped Shape(const QString &text, const QFontMetrics &metrics)
    {
        ++shapings;
        QStaticText glyphs(text);
        glyphs.setTextFormat(Qt::PlainText);
        glyphs.setPerformanceHint(QStaticText::AggressiveCaching);
        return {glyphs, metrics.horizontalAdvance(text)};
    }
    static void FillBoxes(QImage &boxes, const Drawing &d, QSize at)
    {
        if (boxes.size() != at)
            boxes = QImage(at, QImage::Format_ARGB32_Premultiplied);
        const auto pixel = [](Rgb c) { return qRgb(c.red, c.green, c.blue); };
        boxes.fill(pixel(d.background));
        uchar *bits = boxes.bits();
        const qsizetype stride = boxes.bytesPerLine();
        const QRect bounds = boxes.rect();
        for (const Drawing::Box &b : d.boxes) {
            const QRect r = QRect(b.left, b.top, b.width, b.height) & bounds;
            if (r.isEmpty())
                continue;
            const QRgb colour = pixel(b.colour);
            uchar *row = bits + r.top() * stride;
            for (int y = r.top(); y <= r.bottom(); ++y, row += stride)
                std::fill_n(reinterpret_cast<QRgb *>(row) + r.left(), r.width(), colour);
        }
    }
    void Focused(bool focused)
    {
        if (owner_ && owner_->FocusChanged)
            Raise([&] { owner_->FocusChanged(focused); });
    }
    static Modifiers Held(Qt::KeyboardModifiers m)
    {
        return {bool(m & Qt::ControlModifier), bool(m & Qt::ShiftModifier)};
    }
    void Drag(Chart::Drag phase, int x, Modifiers held)
    {
        if (owner_ && owner_->Dragged)
            Raise([&] { owner_->Dragged(phase, x, held); });
    }
    void Moved(int x, int y)
    {
        if (owner_ && owner_->PointerMoved)
            Raise([&] { owner_->PointerMoved(x, y); });
    }
    Chart *owner_;
    bool dragging_ = false;
    Modifiers dragHeld_;
    int wheelRest_ = 0;
    QHash<QString, Shaped> shaped_; // the last paint's captions, by their text
    QFont shapedFont_;
    qreal shapedScale_ = 0;
    QImage boxes_; // kept from paint to paint, as are the lines
    std::vector<QLine> lines_;
};

} // namespace

struct Chart::Impl {
    QPointer<ChartWidget> widget;
};

Chart::Chart(Form &form, Twips where) : Control(nullptr), impl_(std::make_unique<Impl>())
{
    auto *widget = new ChartWidget(Widget(form.Native()), *this);
    native_ = Handle(widget);
    impl_->widget = widget;
    widget->setGeometry(PixelRect(where));
    MarkAccessibleChart(widget);
}

void Chart::SetReadout(const Label &readout)
{
    RelateReadout(impl_->widget, Widget(readout.Native()));
}

Chart::~Chart()
{
    if (impl_->widget)
        impl_->widget->Forget();
}

void Chart::SetDrawing(Drawing drawing)
{
    impl_->widget->drawing = std::move(drawing);
    impl_->widget->update();
}

const Drawing &Chart::Shown() const
{
    return impl_->widget->drawing;
}

int Chart::PixelWidth() const
{
    return impl_->widget->width();
}

int Chart::PixelHeight() const
{
    return impl_->widget->height();
}

int Chart::TextWidth(const Text &text) const
{
    return impl_->widget->fontMetrics().horizontalAdvance(ToQt(text));
}

Bitmap Chart::Render(const Drawing &drawing, int width, int height) const
{
    const QImage image =
        impl_->widget->Render(drawing, QSize(width, height)).convertToFormat(QImage::Format_RGB32);
    Bitmap picture{image.width(), image.height(), {}};
    picture.pixels.reserve(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            picture.pixels.push_back(row[x] & 0xFFFFFFu);
    }
    return picture;
}

int Chart::TextHeight() const
{
    return impl_->widget->fontMetrics().height();
}

int CaptionShapings(const Chart &chart)
{
    return static_cast<const ChartWidget *>(Widget(chart))->shapings;
}

} // namespace toolkit
