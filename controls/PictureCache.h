#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The program's pictures, each decoded once. Several windows show the same picture (the two
// plate-skinned windows share a skin, the about box shows the main skin, every window carries
// the program icon); the decoded image is shared between them, which saves start-up time and
// memory. Pictures are read-only resources, so a cached one never goes stale. GUI thread only.
class PictureCache {
public:
    // The picture at `path`, a null image when it cannot be read.
    static QImage picture(const QString& path);
    // The picture as a window icon. Made from the decoded picture, so Qt never probes the file
    // with its image-format plug-ins.
    static QIcon icon(const QString& path);
};
