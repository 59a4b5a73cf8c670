// Renders the program's pictures into a directory: pelinta-render-skins DIR
// The pictures are committed; `cmake --build build --target render-skins` renders them again
// into the source tree, and gives the same bytes as long as the drawing code is unchanged.
//
// pelinta-render-skins --ratio R DIR renders the two window skins for screens of R device pixels
// per pixel, as main@Rx.png and plate@Rx.png; the build makes them for the ratios it builds in.

#include "ButtonGlyph.h"
#include "DesktopIcon.h"
#include "MainSkin.h"
#include "PlateSkin.h"
#include "ProgramIcon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <exception>
#include <functional>

namespace {

struct Picture {
    const char* file;
    std::function<QImage()> render;
};

const Picture kPictures[] = {
    {"main.png", [] { return MainSkin::render(); }},
    {"plate.png", [] { return PlateSkin::render(); }},
    {"icon.png", &ProgramIcon::render},
    {"tick.png", &ButtonGlyph::tick},
    {"cross.png", &ButtonGlyph::cross},
};

bool save(const QImage& image, const QString& path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

int renderSkinsAt(qreal ratio, const QDir& dir)
{
    const QString suffix = QStringLiteral("@%1x.png").arg(ratio);
    const bool saved = save(MainSkin::render(ratio), dir.filePath("main" + suffix)) &&
                       save(PlateSkin::render(ratio), dir.filePath("plate" + suffix));
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && QLatin1String(argv[1]) == QLatin1String("--ratio")) {
        const qreal ratio = QString::fromLatin1(argv[2]).toDouble();
        if (ratio < 1) {
            std::fprintf(stderr, "the ratio must be a number of at least 1\n");
            return 2;
        }
        return renderSkinsAt(ratio, QDir(QString::fromLocal8Bit(argv[3])));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--ratio R] DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    try {
        for (const Picture& picture : kPictures) {
            const QString path = dir.filePath(QString::fromLatin1(picture.file));
            if (!picture.render().save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        // The program icon at the desktop icon theme's sizes, installed from there.
        const QString icons = dir.filePath(QStringLiteral("icons"));
        if (!DesktopIcon::writeAll(QDir(icons))) {
            std::fprintf(stderr, "cannot write the desktop icons into %s\n", qPrintable(icons));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
