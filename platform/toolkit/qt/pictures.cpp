/*
 * Loads pictures at the density of the screen, taking one from the read-ahead store when it is
 * there and reading it directly otherwise.
 */
#include "platform/toolkit/qt/backend.h"

#include <QPixmap>

namespace toolkit {

using namespace qt;

namespace qt {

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

ReadAhead &Ahead()
{
    static ReadAhead ahead;
    return ahead;
}

} // namespace qt

QPixmap SharpPixmap(const QString &resource, double devicePixelRatio)
{
    std::shared_future<QImage> ahead;
    {
        // The lock covers only the map. Waiting in get() happens after its release, so a slow read
        // does not block other users of the store.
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
} // namespace toolkit
