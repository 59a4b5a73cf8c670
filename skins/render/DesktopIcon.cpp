/*
 * Turns the program's small pixel picture into icon files, PNGs at fixed sizes and one SVG. Both
 * routes start from ProgramIcon::render() converted to 32-bit ARGB: the bitmap route enlarges and
 * then averages, the vector route collects runs of equal pixels. writeAll() drives both and stops
 * at the first failure.
 */
#include "DesktopIcon.h"

#include "ProgramIcon.h"

#include <QFile>
#include <QMap>

#include <numeric>

namespace {

// The mask drops the alpha byte and the padding keeps leading zeros, so 0xFF00000A becomes
// "#00000a".
QString hexColour(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// One path per colour, each horizontal run of that colour a one-unit-high rectangle.
QMap<QRgb, QString> runsByColour(const QImage& icon)
{
    QMap<QRgb, QString> paths;
    for (int y = 0; y < icon.height(); ++y) {
        int x = 0;
        while (x < icon.width()) {
            const QRgb colour = icon.pixel(x, y);
            const int start = x;
            while (x < icon.width() && icon.pixel(x, y) == colour)
                ++x;
            // Five equal pixels from column 3 of row 2 give "M3 2h5v1h-5z"; fully transparent runs
            // add nothing.
            if (qAlpha(colour) != 0)
                paths[colour] +=
                    QStringLiteral("M%1 %2h%3v1h-%3z").arg(start).arg(y).arg(x - start);
        }
    }
    return paths;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

const QList<int>& DesktopIcon::sizes()
{
    static const QList<int> sizes{16, 24, 32, 48, 64, 96, 128, 256, 512};
    return sizes;
}

QImage DesktopIcon::render(int size)
{
    Q_ASSERT_X(size > 0, "DesktopIcon::render", "a positive size");
    const QImage icon = ProgramIcon::render().convertToFormat(QImage::Format_ARGB32);
    // The smallest whole multiple of 32 that `size` divides, so that averaging down meets whole
    // pixel boundaries and no pixel is stretched unevenly.
    const int repeat = std::lcm(size, ProgramIcon::Size) / ProgramIcon::Size;
    // Size 48 gives a repeat of 3 and averages 96 pixels down in 2 x 2 blocks; size 64 gives a
    // repeat of 2 and needs no averaging.
    const int enlarged = ProgramIcon::Size * repeat;
    QImage image = icon.scaled(enlarged, enlarged, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (enlarged != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Smooth scaling may return a premultiplied format, so the result is converted back to plain
    // ARGB.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray DesktopIcon::svg()
{
    const QImage icon = ProgramIcon::render().convertToFormat(QImage::Format_ARGB32);
    QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"32\" height=\"32\" "
        "viewBox=\"0 0 32 32\" shape-rendering=\"crispEdges\">\n"
        "<title>Pelinta</title>\n");
    const QMap<QRgb, QString> paths = runsByColour(icon);
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        text +=
            QStringLiteral("<path fill=\"%1\" d=\"%2\"/>\n").arg(hexColour(it.key()), it.value());
    text += QStringLiteral("</svg>\n");
    return text.toUtf8();
}

// Files written before a failure stay on disk.
bool DesktopIcon::writeAll(const QDir& dir)
{
    // Creates the directory itself with any missing parents, and succeeds when it already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    for (int size : sizes()) {
        if (!render(size).save(dir.filePath(QStringLiteral("pelinta-%1.png").arg(size)), "PNG"))
            return false;
    }
    return writeFile(dir.filePath(QStringLiteral("pelinta.svg")), svg());
}
