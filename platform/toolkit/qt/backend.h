#pragma once
// What the Qt backend's files share: twips to pixels, colours, and the pictures read ahead.
#include "platform/toolkit/qt/toolkit_qt.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace toolkit::qt {

inline QColor Colour(Rgb c)
{
    return QColor(c.red, c.green, c.blue);
}

inline int Pixels(int twips)
{
    return qRound(twips / double(kTwipsPerPixel));
}

inline QRect PixelRect(Twips t)
{
    return QRect(Pixels(t.left), Pixels(t.top), Pixels(t.width), Pixels(t.height));
}

inline void SetColours(QWidget *w, QPalette::ColorRole textRole, Rgb text,
                       std::optional<QPalette::ColorRole> backgroundRole,
                       std::optional<Rgb> background)
{
    QPalette p = w->palette();
    p.setColor(textRole, Colour(text));
    if (backgroundRole && background)
        p.setColor(*backgroundRole, Colour(*background));
    w->setPalette(p);
}

// The image drawn for a picture: the double-size drawing on a dense screen, when there is one.
QImage SharpImage(const QString &resource, double devicePixelRatio);

// Pictures that the application reads on a second core while the first builds the window.
struct ReadAhead {
    std::mutex lock;
    std::map<std::pair<QString, double>, std::shared_future<QImage>> pictures;
};

ReadAhead &Ahead();

// An Image's widget: a double-click raises the Image's DblClick, and so does the one action a
// screen reader is offered, once it has a name.
class Picture final : public QLabel
{
public:
    Picture(QWidget *parent, Image &owner) : QLabel(parent), owner_(owner) {}
    QString action;
    void Act() { Raise(owner_.DblClick); }

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { Act(); }

private:
    Image &owner_;
};

// What a screen reader finds beyond Qt's own interfaces: the open menus among the
// application's windows, and the pictures' actions. Called once the application exists (Qt
// installs its own widgets' interfaces with it, and the last installed is asked first) and by
// every form.
void InstallAccessibility();
// The chart's own interface for `chart` (a chart, with what its readout tells), and the link
// between it and the label that reads out what is pointed at there.
void MarkAccessibleChart(QWidget *chart);
void RelateReadout(QWidget *chart, QWidget *readout);

} // namespace toolkit::qt
