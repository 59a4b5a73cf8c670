/*
 * Converts pictures to and from a 16-byte header followed by raw 32-bit pixels. encode() writes
 * every number in little-endian order; decode() checks the header against the exact data size,
 * then either wraps the pixels in place or copies them. load() decides who owns the memory: a
 * resource stored uncompressed is wrapped, while file contents are copied.
 */
#include "RawPicture.h"

#include <QFile>
#include <QResource>
#include <QtEndian>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'P', 'L', 'P', 'X'};
constexpr qsizetype kHeaderSize = 16;
// Keeps the size sum in decode() from overflowing: 16384 x 16384 x 4 is 2^30 bytes.
constexpr quint32 kMaxSide = 16384;

quint32 readNumber(QByteArrayView data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.data() + offset);
}

void appendNumber(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

} // namespace

QByteArray RawPicture::encode(const QImage& image)
{
    // These are the only two formats that decode() accepts.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage pixels = image.convertToFormat(format);
    QByteArray out;
    out.reserve(kHeaderSize + qsizetype(pixels.width()) * pixels.height() * 4);
    out.append(kMagic, sizeof kMagic);
    appendNumber(out, quint32(format));
    appendNumber(out, quint32(pixels.width()));
    appendNumber(out, quint32(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            appendNumber(out, row[x]);
    }
    return out;
}

QImage RawPicture::decode(QByteArrayView data)
{
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return {};
    const quint32 format = readNumber(data, 4);
    const quint32 width = readNumber(data, 8);
    const quint32 height = readNumber(data, 12);
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) || width == 0 ||
        height == 0 || width > kMaxSide || height > kMaxSide ||
        data.size() != kHeaderSize + qsizetype(width) * height * 4)
        return {};
    const auto* pixels = reinterpret_cast<const uchar*>(data.data() + kHeaderSize);
    // Wrapping works only where the stored byte order and alignment are those of QRgb; otherwise
    // the pixels are read one by one below.
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && quintptr(pixels) % alignof(QRgb) == 0)
        return QImage(pixels, int(width), int(height), int(width) * 4, QImage::Format(format));
    QImage copy{int(width), int(height), QImage::Format(format)};
    for (int y = 0; y < int(height); ++y) {
        auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < int(width); ++x)
            row[x] = readNumber(data, kHeaderSize + (qsizetype(y) * width + x) * 4);
    }
    return copy;
}

QImage RawPicture::load(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
        return decode(QByteArrayView(resource.data(), resource.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The decoded image may point into `bytes`, which ends with this function, hence the deep
    // copy.
    return decode(bytes).copy();
}
