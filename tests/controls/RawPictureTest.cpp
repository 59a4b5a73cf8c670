/*
 * Checks a raw picture format made of a 16-byte header followed by four bytes per pixel. Small
 * sample images are encoded and decoded again, damaged copies must decode to a null image, and the
 * built-in pictures are compared with their PNGs. Decoding may use the caller's memory directly,
 * so two tests look at where the pixels lie as well as at their values.
 */
#include "RawPicture.h"
#include "PictureCache.h"
#include "Skins.h"

#include <QResource>
#include <gtest/gtest.h>

namespace {

QImage sample(QImage::Format format)
{
    QImage image(3, 2, format);
    // The last two colours have alpha 0 and 128. In ARGB32 the fully transparent one keeps its
    // red, green and blue, so a codec that dropped hidden colour would be caught.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0),        qRgb(0, 0, 255),
                            qRgb(1, 2, 3),   qRgba(200, 100, 50, 0), qRgba(9, 8, 7, 128)};
    // Fills row by row: i = 4 gives x = 4 % 3 = 1 and y = 4 / 3 = 1.
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i]);
    return image;
}

TEST(RawPicture, KeepsEveryPixelOfOpaqueAndTransparentPictures)
{
    struct Case {
        QImage image;
        QImage::Format stored;
    };
    QImage indexed = sample(QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8);
    for (const Case& c : {Case{sample(QImage::Format_RGB32), QImage::Format_RGB32},
                          Case{sample(QImage::Format_ARGB32), QImage::Format_ARGB32},
                          Case{sample(QImage::Format_ARGB32_Premultiplied), QImage::Format_ARGB32},
                          Case{indexed, QImage::Format_ARGB32}}) {
        const QByteArray bytes = RawPicture::encode(c.image);
        // Header plus 3 x 2 pixels of 4 bytes: 16 + 24 = 40, whatever the source format was.
        EXPECT_EQ(bytes.size(), 16 + 3 * 2 * 4);
        const QImage back = RawPicture::decode(bytes);
        EXPECT_EQ(back.format(), c.stored) << c.image.format();
        // Premultiplied and indexed sources come back as ARGB32, so the original is converted the
        // same way before comparing.
        EXPECT_EQ(back, c.image.convertToFormat(c.stored)) << c.image.format();
    }
}

TEST(RawPicture, RefusesWhatIsNotOne)
{
    const QByteArray good = RawPicture::encode(sample(QImage::Format_RGB32));
    // Changes one byte in a copy. Numbers are stored low byte first: clearing offset 8 turns the
    // width 3 into 0, and a 1 at offset 14 makes the height 2 + 65536 = 65538.
    auto patched = [&](int offset, char value) {
        QByteArray bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    // The length must fit exactly: 15 bytes is less than a header, and one byte too few or too
    // many is refused as well.
    const QByteArray cases[] = {
        {},
        good.first(15),
        good.first(good.size() - 1),
        good + '\0',
        patched(0, 'X'), // magic
        patched(4, QImage::Format_ARGB32_Premultiplied),
        patched(8, 0),  // width 0
        patched(14, 1), // height beyond any picture
    };
    for (const QByteArray& bytes : cases)
        EXPECT_TRUE(RawPicture::decode(bytes).isNull()) << bytes.toHex().left(40).toStdString();
    EXPECT_TRUE(RawPicture::load("/no/such/picture.pixels").isNull());
}

TEST(RawPicture, PixelsThatAreNotAlignedAreCopied)
{
    const QImage image = sample(QImage::Format_ARGB32);
    // The extra leading byte moves the pixels from offset 16 to 17, which is not a multiple of the
    // four bytes a pixel takes.
    const QByteArray buffer = ' ' + RawPicture::encode(image);
    const QImage back = RawPicture::decode(QByteArrayView(buffer).sliced(1));
    EXPECT_EQ(back, image);
    // The decoded pixels must lie outside the source buffer, which shows that a copy was made.
    EXPECT_FALSE(back.constBits() >= reinterpret_cast<const uchar*>(buffer.constData()) &&
                 back.constBits() <
                     reinterpret_cast<const uchar*>(buffer.constData()) + buffer.size());
}

// The program draws its built-in pictures from their raw pixels; they must be the PNGs exactly,
// and be used where they lie in the program's memory.
TEST(RawPicture, BuiltInPicturesAreTheirPngsUsedInPlace)
{
    for (const char* png :
         {Skins::MainSkin, Skins::PlateSkin, Skins::Icon, Skins::TickGlyph, Skins::CrossGlyph}) {
        SCOPED_TRACE(png);
        const QString raw = QString(png).replace(".png", ".pixels");
        const QImage drawn = PictureCache::picture(raw);
        const QImage expected = QImage(png);
        ASSERT_FALSE(expected.isNull());
        // The PNG reader may choose another pixel format, so the PNG is converted to the drawn
        // picture's format first; transparency is compared separately.
        EXPECT_EQ(drawn, expected.convertToFormat(drawn.format()));
        EXPECT_EQ(drawn.hasAlphaChannel(), expected.hasAlphaChannel());
        // Equal addresses prove that nothing was copied: the image starts right behind the 16-byte
        // header. This also needs the resource to be stored uncompressed, since QResource::data()
        // returns the stored bytes.
        EXPECT_EQ(drawn.constBits(), QResource(raw).data() + 16);
    }
}

} // namespace
