#include "PictureChecks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace PictureChecks;

// The icons installed into the desktop's icon theme must be exactly what the drawing code makes
// of them now; if this fails, run `cmake --build build --target render-skins` and commit them.
TEST(DesktopIcon, CommittedIconsAreAFreshRender)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess renderer;
    renderer.start(PELINTA_SKIN_RENDERER, {out.path()});
    ASSERT_TRUE(renderer.waitForFinished(60000));
    ASSERT_EQ(renderer.exitCode(), 0) << renderer.readAllStandardError().toStdString();

    const QDir fresh(QDir(out.path()).filePath("icons"));
    const QDir committed(QDir(PELINTA_SKIN_SOURCE_DIR).filePath("icons"));
    const QStringList icons{
        "pelinta-128.png", "pelinta-16.png",  "pelinta-24.png", "pelinta-256.png", "pelinta-32.png",
        "pelinta-48.png",  "pelinta-512.png", "pelinta-64.png", "pelinta-96.png",  "pelinta.svg"};
    EXPECT_EQ(fresh.entryList(QDir::Files, QDir::Name), icons);
    EXPECT_EQ(committed.entryList(QDir::Files, QDir::Name), icons);
    for (const QString& name : icons) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readAll(fresh.filePath(name));
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(readAll(committed.filePath(name)), bytes);
    }
}
