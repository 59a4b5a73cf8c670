/*
 * Reads pictures and answers questions about their pixels for the skin tests. regionCount() and
 * enclosedWhite() both rest on flood(), which marks what can be reached from its seeds through
 * 4-connected pixels; one starts it at each unmarked pixel, the other once from the border. The
 * remaining functions work on raw bytes, a rectangle or single colours.
 */
#include "PictureChecks.h"

#include <QFile>

#include <cstdlib>
#include <vector>

namespace PictureChecks {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage load(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

PngHeader pngHeader(const QByteArray& png)
{
    // Signature (8 bytes), IHDR length and type (8), width and height (8), then depth and type.
    if (png.size() < 26 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {};
    // Bytes 24 and 25 are read, hence the minimum of 26 above. The casts keep values over 127 from
    // turning negative where char is signed.
    return {uchar(png[24]), uchar(png[25])};
}

namespace {

// Flood-fills from `seeds` through pixels that pass `inside`; returns the visited marks.
std::vector<char> flood(const QImage& image, const std::function<bool(QRgb)>& inside,
                        std::vector<QPoint> seeds, std::vector<char> seen = {})
{
    const int w = image.width();
    const int h = image.height();
    if (seen.empty())
        seen.assign(std::size_t(w) * h, 0);
    while (!seeds.empty()) {
        // Copied, because pop_back() and the insert below would invalidate a reference.
        const QPoint p = seeds.back();
        seeds.pop_back();
        // Neighbours are pushed unchecked, so this must come before the index is computed.
        if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h)
            continue;
        char& mark = seen[std::size_t(p.y()) * w + p.x()];
        if (mark || !inside(image.pixel(p)))
            continue;
        mark = 1;
        seeds.insert(seeds.end(),
                     {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)});
    }
    return seen;
}

} // namespace

int regionCount(const QImage& image, const std::function<bool(QRgb)>& inside)
{
    std::vector<char> seen(std::size_t(image.width()) * image.height(), 0);
    int regions = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (seen[std::size_t(y) * image.width() + x] || !inside(image.pixel(x, y)))
                continue;
            ++regions;
            // The marks go in and come back with the new region added. Starting from empty marks
            // would lose earlier regions and count them again.
            seen = flood(image, inside, {QPoint(x, y)}, std::move(seen));
        }
    }
    return regions;
}

QList<QPoint> enclosedWhite(const QImage& image)
{
    const auto white = [](QRgb c) { return c == White; };
    std::vector<QPoint> border;
    // Corners are seeded twice and some seeds may not be white; flood() drops both kinds.
    for (int x = 0; x < image.width(); ++x)
        border.insert(border.end(), {QPoint(x, 0), QPoint(x, image.height() - 1)});
    for (int y = 0; y < image.height(); ++y)
        border.insert(border.end(), {QPoint(0, y), QPoint(image.width() - 1, y)});
    const std::vector<char> outside = flood(image, white, border);

    QList<QPoint> enclosed;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (white(image.pixel(x, y)) && !outside[std::size_t(y) * image.width() + x])
                enclosed.append(QPoint(x, y));
        }
    }
    return enclosed;
}

double shareOf(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int passed = 0;
    // bottom() and right() are inclusive: a rectangle at x = 90 with width 17 covers 90 to 106.
    // The area must be non-empty and lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            passed += test(image.pixel(x, y)) ? 1 : 0;
    }
    return double(passed) / (area.width() * area.height());
}

int luminance(QRgb c)
{
    // The weights add up to 1000, so white gives 255; the division rounds down, and (0, 128, 0)
    // gives 75.
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

bool near(QRgb actual, QRgb expected, int tolerance)
{
    // Each channel is judged alone, with the tolerance itself still allowed; alpha is ignored.
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

} // namespace PictureChecks
