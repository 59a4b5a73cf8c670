#include "PictureCache.h"

#include "RawPicture.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace {

QHash<QString, QImage>& pictures()
{
    static QHash<QString, QImage> cache;
    return cache;
}

} // namespace

QImage PictureCache::picture(const QString& path)
{
    if (path.isEmpty())
        return {};
    auto found = pictures().constFind(path);
    if (found != pictures().cend())
        return *found;
    const QString suffix = QFileInfo(path).suffix();
    QImage image;
    if (suffix == QLatin1String(RawPicture::Suffix)) {
        image = RawPicture::load(path);
    } else {
        // The format is the file's suffix: left to guess, Qt loads every image-format plug-in
        // to probe the file, and keeps them all loaded.
        QImageReader reader(path, suffix.toLatin1());
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    pictures().insert(path, image);
    return image;
}

QIcon PictureCache::icon(const QString& path)
{
    const QImage image = picture(path);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
