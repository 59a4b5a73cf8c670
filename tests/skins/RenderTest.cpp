#include "PictureChecks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace PictureChecks;

namespace {

struct RenderedFolder {
    const char* folder; // below the skins folder, or "" for the skins folder itself
    QStringList files;
    bool builtIn; // also a resource under :/skins/
};

void PrintTo(const RenderedFolder& folder, std::ostream* out)
{
    *out << (*folder.folder ? folder.folder : "skins");
}

class Render : public ::testing::TestWithParam<RenderedFolder> {
protected:
    // One run of the renderer serves every folder.
    static void SetUpTestSuite()
    {
        s_out = new QTemporaryDir;
        ASSERT_TRUE(s_out->isValid());
        QProcess renderer;
        renderer.start(PELINTA_SKIN_RENDERER, {s_out->path()});
        ASSERT_TRUE(renderer.waitForFinished(60000));
        ASSERT_EQ(renderer.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(renderer.exitCode(), 0) << renderer.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_out;
        s_out = nullptr;
    }

    static QTemporaryDir* s_out;
};

QTemporaryDir* Render::s_out = nullptr;

} // namespace

// The committed pictures, and the icons installed into the desktop's icon theme, must be exactly
// what the drawing code makes of them now; if this fails, run
// `cmake --build build --target render-skins` and commit the pictures.
TEST_P(Render, CommittedPicturesAreAFreshRender)
{
    const RenderedFolder& param = GetParam();
    const QDir fresh(QDir(s_out->path()).filePath(param.folder));
    const QDir committed(QDir(PELINTA_SKIN_SOURCE_DIR).filePath(param.folder));
    const QStringList filter{"*.png", "*.svg"};
    EXPECT_EQ(fresh.entryList(filter, QDir::Files, QDir::Name), param.files);
    EXPECT_EQ(committed.entryList(filter, QDir::Files, QDir::Name), param.files);
    for (const QString& name : param.files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readAll(fresh.filePath(name));
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(readAll(committed.filePath(name)), bytes) << "committed file";
        if (param.builtIn) {
            EXPECT_EQ(readAll(":/skins/" + name), bytes) << "built-in resource";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Skins, Render,
    ::testing::Values(
        RenderedFolder{"", {"cross.png", "icon.png", "main.png", "plate.png", "tick.png"}, true},
        RenderedFolder{"icons",
                       {"pelinta-128.png", "pelinta-16.png", "pelinta-24.png", "pelinta-256.png",
                        "pelinta-32.png", "pelinta-48.png", "pelinta-512.png", "pelinta-64.png",
                        "pelinta-96.png", "pelinta.svg"},
                       false}));
