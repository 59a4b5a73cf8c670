// Reads a compositor's screenshot for the end-to-end tests, which cannot ask a Wayland compositor
// where it put a window:
//   shot-check find SHOT PICTURE             prints "X Y", where the picture's skin lies in SHOT
//   shot-check outside SHOT PICTURE X Y DESK prints how many pixels outside the outline (key
//                                            colour in PICTURE, placed at X Y) differ from DESK,
//                                            the same screen without the window
//   shot-check colours SHOT PICTURE X Y      prints the distinct colours along the outline in SHOT,
//                                            then those in PICTURE
// PICTURE is a skin at the screen's pixel ratio; its key colour is its bottom-left pixel. The
// window's controls cover parts of the skin, so a place matches when most of the skin does.
#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QSet>

#include <cstdio>
#include <optional>

namespace {

constexpr QRgb kColourBits = 0x00FFFFFF;

QImage load(const char* path)
{
    return QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_RGB32);
}

bool isKey(const QImage& picture, int x, int y)
{
    const QRgb key = picture.pixel(0, picture.height() - 1);
    return ((picture.pixel(x, y) ^ key) & kColourBits) == 0;
}

QList<QPoint> skinSamples(const QImage& picture)
{
    QList<QPoint> samples;
    for (int y = 3; y < picture.height(); y += 7)
        for (int x = 5; x < picture.width(); x += 7)
            if (!isKey(picture, x, y))
                samples.append({x, y});
    return samples;
}

// At most half of the samples may miss: the controls cover much of a skin.
bool matchesAt(const QImage& shot, const QImage& picture, const QList<QPoint>& samples, QPoint at)
{
    const qsizetype allowedMisses = samples.size() / 2;
    qsizetype misses = 0;
    for (QPoint s : samples) {
        if (((shot.pixel(at + s) ^ picture.pixel(s)) & kColourBits) != 0 &&
            ++misses > allowedMisses)
            return false;
    }
    return true;
}

// A few samples spread over the skin first, so that most places are passed over at once.
QList<QPoint> firstSamples(const QList<QPoint>& samples)
{
    QList<QPoint> first;
    const qsizetype step = qMax<qsizetype>(1, samples.size() / 24);
    for (qsizetype i = 0; i < samples.size(); i += step)
        first.append(samples[i]);
    return first;
}

std::optional<QPoint> find(const QImage& shot, const QImage& picture)
{
    const QList<QPoint> samples = skinSamples(picture);
    const QList<QPoint> first = firstSamples(samples);
    for (int y = 0; y + picture.height() <= shot.height(); ++y)
        for (int x = 0; x + picture.width() <= shot.width(); ++x)
            if (matchesAt(shot, picture, first, {x, y}) &&
                matchesAt(shot, picture, samples, {x, y}))
                return QPoint(x, y);
    return std::nullopt;
}

int drawnOutside(const QImage& shot, const QImage& picture, QPoint at, const QImage& desk)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isKey(picture, x, y) &&
                shot.pixel(at + QPoint(x, y)) != desk.pixel(at + QPoint(x, y)))
                ++count;
    return count;
}

// A pixel of the skin with a key-coloured neighbour, or the other way round.
bool onOutline(const QImage& picture, int x, int y)
{
    const bool inside = !isKey(picture, x, y);
    for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        const QPoint n = QPoint(x, y) + d;
        if (picture.rect().contains(n) && !isKey(picture, n.x(), n.y()) != inside)
            return true;
    }
    return false;
}

// Only the skin's side of the outline: outside it lies whatever is behind the window.
QPair<qsizetype, qsizetype> outlineColours(const QImage& shot, const QImage& picture, QPoint at)
{
    QSet<QRgb> inShot, inPicture;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!isKey(picture, x, y) && onOutline(picture, x, y)) {
                inShot.insert(shot.pixel(at + QPoint(x, y)) & kColourBits);
                inPicture.insert(picture.pixel(x, y) & kColourBits);
            }
    return {inShot.size(), inPicture.size()};
}

int usage()
{
    std::fprintf(stderr, "usage: shot-check find|outside|colours SHOT PICTURE [X Y [DESK]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 4)
        return usage();
    const QString command = QString::fromLatin1(argv[1]);
    const QImage shot = load(argv[2]);
    const QImage picture = load(argv[3]);
    if (shot.isNull() || picture.isNull())
        return usage();
    if (command == QLatin1String("find")) {
        const std::optional<QPoint> at = find(shot, picture);
        if (!at)
            return 1;
        std::printf("%d %d\n", at->x(), at->y());
        return 0;
    }
    if (argc < 6)
        return usage();
    const QPoint at(atoi(argv[4]), atoi(argv[5]));
    if (!shot.rect().contains(QRect(at, picture.size())))
        return usage();
    if (command == QLatin1String("outside") && argc == 7) {
        const QImage desk = load(argv[6]);
        if (desk.size() != shot.size())
            return usage();
        std::printf("%d\n", drawnOutside(shot, picture, at, desk));
        return 0;
    }
    if (command == QLatin1String("colours")) {
        const auto [inShot, inPicture] = outlineColours(shot, picture, at);
        std::printf("%lld %lld\n", static_cast<long long>(inShot),
                    static_cast<long long>(inPicture));
        return 0;
    }
    return usage();
}
