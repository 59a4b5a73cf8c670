// Renders the program's pictures into a directory: pelinta-render-skins DIR
// The pictures are committed; `cmake --build build --target render-skins` renders them again
// into the source tree, and gives the same bytes as long as the drawing code is unchanged.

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
    {"main.png", &MainSkin::render},    {"plate.png", &PlateSkin::render},
    {"icon.png", &ProgramIcon::render}, {"tick.png", &ButtonGlyph::tick},
    {"cross.png", &ButtonGlyph::cross},
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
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
