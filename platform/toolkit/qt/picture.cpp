// A picture handed on over Qt: written by QImage's PNG writer, put on the clipboard as an image.
#include "platform/toolkit/picture.h"

#include "platform/toolkit/qt/backend.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace toolkit {

namespace {

QImage ToImage(const Bitmap &picture)
{
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < picture.width; ++x)
            row[x] = 0xFF000000u | picture.At(x, y);
    }
    return image;
}

class QtClipboard final : public ClipboardService
{
public:
    bool PutPicture(const Form &, const Bitmap &picture) override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setImage(ToImage(picture));
        return true;
    }
};

} // namespace

std::string EncodePng(const Bitmap &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!ToImage(picture).save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}

ClipboardService &SystemClipboard()
{
    static QtClipboard real;
    return real;
}

} // namespace toolkit
