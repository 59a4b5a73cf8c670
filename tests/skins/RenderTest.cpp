#include "PictureChecks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace PictureChecks;

// The committed pictures must be exactly what the drawing code makes of them now; if this
// fails, run `cmake --build build --target render-skins` and commit the pictures.
TEST(Render, CommittedPicturesAreAFreshRender)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess renderer;
    renderer.start(PELINTA_SKIN_RENDERER, {out.path()});
    ASSERT_TRUE(renderer.waitForFinished(60000));
    ASSERT_EQ(renderer.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(renderer.exitCode(), 0) << renderer.readAllStandardError().toStdString();

    const QStringList rendered = QDir(out.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
    const QStringList pictures{"cross.png", "icon.png", "main.png", "plate.png", "tick.png"};
    EXPECT_EQ(rendered, pictures);
    for (const QString& name : rendered) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray fresh = readAll(QDir(out.path()).filePath(name));
        ASSERT_FALSE(fresh.isEmpty());
        EXPECT_EQ(readAll(QDir(PELINTA_SKIN_SOURCE_DIR).filePath(name)), fresh) << "committed file";
        EXPECT_EQ(readAll(":/skins/" + name), fresh) << "built-in resource";
    }
}
